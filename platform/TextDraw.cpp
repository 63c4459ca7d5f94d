// DrawText over QPainter: the text is laid out by hand (alignment, prefixes, tab stops) so the
// rectangles it answers are exact pixels of the canvas's font.
#include "TextDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

std::string StripAccelPrefix(const std::string& Text, int* Underline)
{
    std::string out;
    int underline = -1;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '&') {
            out += Text[i];
            continue;
        }
        if (i + 1 >= Text.size())
            break;  // a trailing prefix marks nothing
        if (Text[i + 1] == '&') {
            out += '&';
            ++i;
            continue;
        }
        underline = static_cast<int>(out.size());
    }
    if (Underline)
        *Underline = underline;
    return out;
}

namespace {

QColor ToQColor(TColor Color)
{
    const uint32_t v = ColorToRGB(Color);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// One run of text between tab stops, with its start in pixels from the text's left edge.
struct TRun {
    QString Text;
    int X;
};

// Tab stops every eight average characters, as the platform expands them.
std::vector<TRun> LayoutRuns(const QString& Text, const QFontMetrics& Fm, bool ExpandTabs, int& Width)
{
    std::vector<TRun> runs;
    const int stop = std::max(1, 8 * Fm.averageCharWidth());
    int x = 0;
    QString current;
    int start = 0;
    for (const QChar c : Text) {
        if (c == u'\t' && ExpandTabs) {
            runs.push_back({current, start});
            x = start + Fm.horizontalAdvance(current);
            x = (x / stop + 1) * stop;
            start = x;
            current.clear();
        } else {
            current += c;
        }
    }
    runs.push_back({current, start});
    Width = start + Fm.horizontalAdvance(current);
    return runs;
}

}  // namespace

int DrawText(TCanvas& Canvas, const std::string& Text, TRect& R, unsigned Flags)
{
    int underline = -1;
    const std::string shown = (Flags & DT_NOPREFIX) ? Text : StripAccelPrefix(Text, &underline);
    if (Flags & DT_HIDEPREFIX)
        underline = -1;
    const QFont font = Canvas.Font().ToQFont();
    const QFontMetrics fm(font);
    const QString text = ToQString(shown);
    int width = 0;
    const std::vector<TRun> runs = LayoutRuns(text, fm, (Flags & DT_EXPANDTABS) != 0, width);
    const int height = fm.height();

    if (Flags & DT_CALCRECT) {
        R.Right = R.Left + width;
        R.Bottom = R.Top + height;
        return height;
    }
    QImage* target = Canvas.Target();
    if (!target)
        return height;

    int x = R.Left;
    if (Flags & DT_CENTER)
        x = R.Left + (R.Right - R.Left - width) / 2;
    else if (Flags & DT_RIGHT)
        x = R.Right - width;
    int y = R.Top;
    if (Flags & DT_VCENTER)
        y = R.Top + (R.Bottom - R.Top - height) / 2;
    else if (Flags & DT_BOTTOM)
        y = R.Bottom - height;

    QPainter p(target);
    if (!(Flags & DT_NOCLIP))
        p.setClipRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top));
    if (Canvas.Brush().Style != bsClear)
        p.fillRect(QRect(x, y, width, height), ToQColor(Canvas.Brush().Color));
    p.setFont(font);
    p.setPen(ToQColor(Canvas.Font().Color()));
    // Text is placed by its top-left cell corner, as the platform does, not by its baseline.
    for (const TRun& run : runs)
        p.drawText(QPoint(x + run.X, y + fm.ascent()), run.Text);
    if (underline >= 0 && underline < text.size()) {
        int before = 0;
        for (const TRun& run : runs) {
            if (underline < before + run.Text.size()) {
                const int at = underline - before;
                const int ux = x + run.X + fm.horizontalAdvance(run.Text.left(at));
                const int uw = fm.horizontalAdvance(run.Text.mid(at, 1));
                const int uy = y + fm.ascent() + std::max(1, fm.underlinePos());
                p.fillRect(QRect(ux, uy, std::max(1, uw), std::max(1, fm.lineWidth())), ToQColor(Canvas.Font().Color()));
                break;
            }
            before += static_cast<int>(run.Text.size()) + 1;
        }
    }
    p.end();
    Canvas.Changed();
    return height;
}
