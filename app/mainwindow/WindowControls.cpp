// The window-description controls: alignment layout, splitters, status bars, the file and directory
// lists, the drawn glyphs and the tool bar buttons.
#include "WindowControls.h"

#include "FileListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QStyle>
#include <algorithm>

#include "Files.h"
#include "Graphics.h"

namespace {
// Layout data is kept as dynamic properties on the widgets, so any QWidget can be placed by
// TAlignLayout without being subclassed.
const char* const AlignProperty = "pixtaAlign";
const char* const AlignSizeProperty = "pixtaAlignSize";
const char* const AnchorProperty = "pixtaAnchor";
const char* const AnchorMarginProperty = "pixtaAnchorMargin";
}  // namespace

void SetAlign(QWidget* W, TAlign Align, int Size)
{
    W->setProperty(AlignProperty, static_cast<int>(Align));
    // A Size of zero or less keeps any size stored earlier. Without a stored size, AlignSize falls
    // back to the widget's current width or height.
    if (Size > 0)
        W->setProperty(AlignSizeProperty, Size);
}

TAlign AlignOf(const QWidget* W)
{
    const QVariant v = W->property(AlignProperty);
    // A widget that never had SetAlign called counts as alNone.
    return v.isValid() ? static_cast<TAlign>(v.toInt()) : alNone;
}

int AlignSize(const QWidget* W)
{
    const QVariant v = W->property(AlignSizeProperty);
    if (v.isValid())
        return v.toInt();
    const TAlign a = AlignOf(W);
    // Left and right strips are measured by width. Every other alignment, alNone and alClient
    // included, is measured by height.
    return a == alLeft || a == alRight ? W->width() : W->height();
}

void SetAlignSize(QWidget* W, int Size)
{
    // Negative sizes are stored as zero. The parent's layout is invalidated and then activated, so
    // the new size is applied at once instead of at the next layout pass.
    W->setProperty(AlignSizeProperty, std::max(0, Size));
    if (QWidget* p = W->parentWidget())
        if (QLayout* l = p->layout()) {
            l->invalidate();
            l->activate();
        }
}

void SetAnchorCorner(QWidget* W, TAnchorCorner Corner, int Margin)
{
    W->setProperty(AnchorProperty, static_cast<int>(Corner));
    W->setProperty(AnchorMarginProperty, Margin);
}

// ---- TAlignLayout ----

TAlignLayout::TAlignLayout(QWidget* Parent) : QLayout(Parent)
{
    // No margins and no spacing, so strips touch each other and the parent's edges.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAlignLayout::~TAlignLayout()
{
    // The layout owns the items given to addItem and deletes them here.
    for (QLayoutItem* i : FItems)
        delete i;
}

void TAlignLayout::addItem(QLayoutItem* Item) { FItems.push_back(Item); }

QLayoutItem* TAlignLayout::itemAt(int Index) const
{
    // An out-of-range index gives nullptr, which is how QLayout callers detect the end of the
    // items.
    return Index >= 0 && Index < count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int Index)
{
    if (Index < 0 || Index >= count())
        return nullptr;
    QLayoutItem* i = FItems[static_cast<size_t>(Index)];
    // Ownership of the removed item passes to the caller.
    FItems.erase(FItems.begin() + Index);
    return i;
}

// The size hint is fixed and does not depend on the children. The zero minimum lets the parent
// shrink freely.
QSize TAlignLayout::sizeHint() const { return {200, 150}; }

QSize TAlignLayout::minimumSize() const { return {0, 0}; }

void TAlignLayout::setGeometry(const QRect& Rect)
{
    QLayout::setGeometry(Rect);
    // x, y, w and h describe the free rectangle. It shrinks as each strip is taken.
    int x = Rect.x(), y = Rect.y(), w = Rect.width(), h = Rect.height();
    // The platform's order: every top control, then bottom, left, right, and the client last.
    for (TAlign group : {alTop, alBottom, alLeft, alRight}) {
        // Within one group, children are placed in the order they were added. Because groups run
        // in a fixed order, a bottom child added before a top child still goes after every top
        // child. For example, in a 400x300 rect with a top child of 40 and a left child of 100,
        // the top gets (0,0,400,40), the left gets (0,40,100,260), and the client gets
        // (100,40,300,260).
        for (QLayoutItem* item : FItems) {
            QWidget* c = item->widget();
            if (!c || c->isHidden() || AlignOf(c) != group)
                continue;
            // Each strip is capped by the space left. Once that space is used up, later strips get
            // zero size rather than spilling outside.
            const int s = std::max(0, AlignSize(c));
            switch (group) {
            case alTop: {
                const int t = std::min(s, h);
                c->setGeometry(x, y, w, t);
                y += t;
                h -= t;
                break;
            }
            case alBottom: {
                const int t = std::min(s, h);
                // Bottom and right strips sit at the far end of the free area, so only the extent
                // shrinks and the origin stays.
                c->setGeometry(x, y + h - t, w, t);
                h -= t;
                break;
            }
            case alLeft: {
                const int t = std::min(s, w);
                c->setGeometry(x, y, t, h);
                x += t;
                w -= t;
                break;
            }
            case alRight: {
                const int t = std::min(s, w);
                c->setGeometry(x + w - t, y, t, h);
                w -= t;
                break;
            }
            default: break;
            }
        }
    }
    // The client and anchored children are handled in a second pass, after all edge strips. That
    // way the client gets exactly what remains. Hidden children are skipped in both passes, so
    // hiding a bar gives its space to the client.
    for (QLayoutItem* item : FItems) {
        QWidget* c = item->widget();
        if (!c || c->isHidden())
            continue;
        if (AlignOf(c) == alClient) {
            c->setGeometry(x, y, std::max(0, w), std::max(0, h));
        } else if (AlignOf(c) == alNone && c->property(AnchorProperty).isValid()) {
            const int m = c->property(AnchorMarginProperty).toInt();
            const auto corner = static_cast<TAnchorCorner>(c->property(AnchorProperty).toInt());
            // QRect::right() is x+width-1, hence the +1. For example, with a Rect at x 0 and width
            // 400, margin 8 and a widget 50 wide anchored top-right, cx = 399+1-8-50 = 342.
            const int cx = corner == acTopLeft || corner == acBottomLeft ? Rect.x() + m : Rect.right() + 1 - m - c->width();
            const int cy = corner == acTopLeft || corner == acTopRight ? Rect.y() + m : Rect.bottom() + 1 - m - c->height();
            c->move(cx, cy);
        }
    }
}

QWidget* TAlignLayout::NeighbourOf(QWidget* Splitter) const
{
    // The neighbour is the last visible child with the splitter's alignment that was added before
    // the splitter. That child stacks directly against the splitter from the same edge. Hidden
    // children are skipped so they are never resized. The result is nullptr if no such child
    // exists or the splitter is not in this layout.
    const TAlign a = AlignOf(Splitter);
    QWidget* last = nullptr;
    for (QLayoutItem* item : FItems) {
        QWidget* c = item->widget();
        if (c == Splitter)
            return last;
        if (c && !c->isHidden() && AlignOf(c) == a)
            last = c;
    }
    return nullptr;
}

// ---- TPanel ----

TPanel::TPanel(QWidget* Parent) : QFrame(Parent), FLayout(new TAlignLayout(this))
{
    // The panel fills its background from its palette.
    setAutoFillBackground(true);
}

void TPanel::AddAligned(QWidget* Child, TAlign Align, int Size)
{
    SetAlign(Child, Align, Size);
    // The child is appended, so its place within its alignment group follows the order of the
    // calls.
    FLayout->addWidget(Child);
}

void TPanel::SetCaption(const std::string& Value)
{
    // Setting the same caption causes no repaint.
    if (Value == FCaption)
        return;
    FCaption = Value;
    update();
}

void TPanel::paintEvent(QPaintEvent* e)
{
    // The frame is painted first and the caption over it. Children paint after their parent, so
    // they cover the caption.
    QFrame::paintEvent(e);
    if (FCaption.empty())
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, ToQString(FCaption));
}

// ---- TSplitter ----

TSplitter::TSplitter(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_Hover); }

int TSplitter::NewSize(const QPoint& GlobalPos) const
{
    // Measured in global coordinates against FStart, which press recorded the same way.
    const QPoint d = GlobalPos - FStart;
    int s = FStartSize;
    switch (AlignOf(this)) {
    // Left and top controls grow as the bar moves away from their edge. Right and bottom controls
    // grow as it moves back toward the start. For example, a start size of 150 on alLeft with a
    // 40-pixel drag to the right gives 190.
    case alLeft: s += d.x(); break;
    case alRight: s -= d.x(); break;
    case alTop: s += d.y(); break;
    case alBottom: s -= d.y(); break;
    default: break;
    }
    // Leave the client area at least MinSize as well.
    const QWidget* p = parentWidget();
    const bool horizontal = AlignOf(this) == alLeft || AlignOf(this) == alRight;
    const int extent = p ? (horizontal ? p->width() : p->height()) : s;
    // The upper limit is the parent's extent less MinSize and the bar's own thickness. The max
    // keeps the limit at or above MinSize, so std::clamp always gets lo <= hi. For example, with
    // MinSize 30, a parent 600 wide and a bar 4 wide, the size is clamped to [30,566]. Without a
    // parent, the extent is s itself.
    const int limit = std::max(MinSize, extent - MinSize - (horizontal ? width() : height()));
    return std::clamp(s, MinSize, limit);
}

void TSplitter::enterEvent(QEnterEvent* e)
{
    // The bar's direction comes from its alignment, which is set after construction.
    const bool horizontal = AlignOf(this) == alLeft || AlignOf(this) == alRight;
    setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    QWidget::enterEvent(e);
}

void TSplitter::mousePressEvent(QMouseEvent* e)
{
    // Only the left button starts a drag. Other buttons are ignored.
    if (e->button() != Qt::LeftButton)
        return;
    auto* l = parentWidget() ? dynamic_cast<TAlignLayout*>(parentWidget()->layout()) : nullptr;
    // The neighbour is looked up at each press, so it reflects the current visibility. If there is
    // none, FControl stays null and move and release do nothing.
    FControl = l ? l->NeighbourOf(this) : nullptr;
    if (!FControl)
        return;
    FStart = e->globalPosition().toPoint();
    FStartSize = AlignSize(FControl);
    // The rubber band is created once, as a child of the parent, so it shares the coordinates of
    // geometry(). It is reused for later drags.
    if (!FLine)
        FLine = new QRubberBand(QRubberBand::Line, parentWidget());
    FLine->setGeometry(geometry());
    FLine->show();
}

void TSplitter::mouseMoveEvent(QMouseEvent* e)
{
    if (!FControl || !FLine)
        return;
    // The delta comes from the clamped size, so the preview line stops at the same limits as the
    // final size.
    const int delta = NewSize(e->globalPosition().toPoint()) - FStartSize;
    QRect g = geometry();
    switch (AlignOf(this)) {
    case alLeft: g.translate(delta, 0); break;
    // A growing right or bottom control pushes the bar the other way, toward the left or top.
    case alRight: g.translate(-delta, 0); break;
    case alTop: g.translate(0, delta); break;
    case alBottom: g.translate(0, -delta); break;
    default: break;
    }
    FLine->setGeometry(g);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FControl)
        return;
    if (FLine)
        FLine->hide();
    // The final size is computed from the release position, not from the last move.
    const int s = NewSize(e->globalPosition().toPoint());
    QWidget* c = FControl;
    // FControl is cleared before resizing and notifying, so later moves are ignored and a new
    // press starts fresh.
    FControl = nullptr;
    // An unchanged size skips both the relayout and OnMoved.
    if (s != FStartSize) {
        SetAlignSize(c, s);
        if (OnMoved)
            OnMoved(nullptr);
    }
}

void TSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawn as a raised bar: a light line on the leading edge and a dark one on the trailing edge.
    // The lines run vertically for left and right bars and horizontally for top and bottom bars.
    p.fillRect(rect(), palette().color(QPalette::Button));
    const bool horizontal = AlignOf(this) == alLeft || AlignOf(this) == alRight;
    p.setPen(palette().color(QPalette::Light));
    if (horizontal)
        p.drawLine(0, 0, 0, height() - 1);
    else
        p.drawLine(0, 0, width() - 1, 0);
    p.setPen(palette().color(QPalette::Dark));
    if (horizontal)
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    else
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// ---- TStatusBar ----

TStatusBar::TStatusBar(QWidget* Parent) : QFrame(Parent) { setFrameStyle(QFrame::Panel | QFrame::Sunken); }

void TStatusBar::SetSimpleText(const std::string& Text)
{
    // Setting the same text causes no repaint.
    if (Text == FText)
        return;
    FText = Text;
    update();
}

void TStatusBar::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The text is inset 4 pixels on the left and 2 on the right, inside the frame's contents.
    p.drawText(contentsRect().adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               ToQString(FText));
}

// ---- TFileListBox ----

void TFileListBox::SetDirectory(const std::string& Dir) { FDirectory = IncludeTrailingPathDelimiter(Dir); }

void TFileListBox::Update()
{
    // Names are kept as the bytes the folder holds: one that is not valid text in any encoding
    // must still name its file when an entry is opened.
    FItems = ListMatchingFiles(FDirectory, Mask);
    // Leftovers of saves that were killed half-way go when their folder is seen again.
    RemoveStaleTemporaries(FDirectory);
}

// ---- TDirectoryListBox ----

namespace {

// Folder names are kept as the bytes the file system holds; the shown text is only a rendering.
QByteArray RawBytes(const std::string& S) { return QByteArray(S.data(), static_cast<qsizetype>(S.size())); }

// The visible sub-folders of Folder in case-insensitive name order.
std::vector<std::string> SubFolderNames(const std::string& Folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list without error.
    DIR* d = ::opendir(Folder.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Skips ".", ".." and every other name that starts with a dot.
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st {};
        // The name is appended directly, so Folder must end with a separator, as SetDirectory's
        // value does. stat follows links, so a link to a folder is listed. Entries whose stat
        // fails are dropped.
        if (::stat((Folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& A, const std::string& B) {
        const int c = CompareFileNames(A, B);
        // Ties in CompareFileNames are broken by byte order, so names that differ only in case
        // still get a strict order.
        return c != 0 ? c < 0 : A < B;
    });
    return names;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* Parent) : QListWidget(Parent)
{
    setFrameStyle(QFrame::NoFrame);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* Item) {
        // The handler reads the current entry: make it the one that was double-clicked.
        if (Item)
            setCurrentItem(Item);
        if (OnDblClick)
            OnDblClick(nullptr);
    });
}

void TDirectoryListBox::SetDirectory(const std::string& Dir)
{
    // The list is rebuilt from scratch on every call.
    FDirectory = IncludeTrailingPathDelimiter(Dir);
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirIcon);
    // The path from the root down to the folder, each level indented, then its sub-folders.
    std::vector<std::string> levels{"/"};
    // Starts after the root slash, which is already the first level. For example, "/usr/share/"
    // gives the levels "/", "/usr/" and "/usr/share/", each indented two spaces more than the
    // last.
    size_t pos = 1;
    while (pos < FDirectory.size()) {
        const size_t slash = FDirectory.find('/', pos);
        if (slash == std::string::npos)
            break;
        levels.push_back(FDirectory.substr(0, slash + 1));
        pos = slash + 1;
    }
    int depth = 0;
    for (const std::string& l : levels) {
        // The trailing slash is removed so that ExtractFileName yields the last path component.
        const std::string name = l == "/" ? "/" : ExtractFileName(l.substr(0, l.size() - 1));
        auto* it = new QListWidgetItem(open, QString(depth * 2, ' ') + ToQString(name), this);
        // The full path is stored as raw bytes, and EntryFolder reads these rather than the
        // display text.
        it->setData(Qt::UserRole, RawBytes(l));
        ++depth;
    }
    // All sub-folders share one indentation, one level deeper than the listed folder. Each stored
    // path ends with "/".
    for (const std::string& n : SubFolderNames(FDirectory)) {
        auto* it = new QListWidgetItem(closed, QString(depth * 2, ' ') + ToQString(n), this);
        it->setData(Qt::UserRole, RawBytes(FDirectory + n + "/"));
    }
    // The current row is the listed folder itself, the last of the path levels.
    setCurrentRow(static_cast<int>(levels.size()) - 1);
}

std::string TDirectoryListBox::EntryFolder(int Row) const
{
    const QListWidgetItem* it = item(Row);
    // A row out of range gives an empty string.
    return it ? it->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

// ---- TImageList ----

namespace {

void Arrow(QPainter& p, bool Clockwise)
{
    QPainterPath path;
    // The arc is 250 degrees on a 10x10 circle. Qt angles run counter-clockwise, so the negative
    // sweep draws the clockwise arrow.
    path.arcMoveTo(3, 3, 10, 10, Clockwise ? 160 : 20);
    path.arcTo(3, 3, 10, 10, Clockwise ? 160 : 20, Clockwise ? -250 : 250);
    p.setPen(QPen(QColor(0, 0, 128), 1.6));
    p.drawPath(path);
    // The arrowhead is placed at the end of the arc. dx mirrors the triangle so it points along
    // the direction of travel.
    const QPointF tip = path.currentPosition();
    p.setBrush(QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    const qreal dx = Clockwise ? -1 : 1;
    p.drawPolygon(QPolygonF{tip + QPointF(-3 * dx, -3), tip + QPointF(3 * dx, 0), tip + QPointF(-3 * dx, 3)});
}

void Letter(QPainter& p, const QString& Text, const QColor& Back)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Back);
    // A rounded 14x14 square with one bold white 11-pixel letter centred on it.
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, Text);
}

}  // namespace

QIcon TImageList::Icon(int Index)
{
    // A new 16x16 transparent pixmap is drawn on every call, and nothing is cached.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor folder(230, 190, 60), dark(90, 70, 20);
    switch (Index) {
    case 9:  // browse folder
        p.setPen(dark);
        p.setBrush(folder);
        // The half-pixel offsets put one-pixel antialiased outlines on pixel centres, so the edges
        // stay sharp.
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case 2:  // open image
        p.setPen(dark);
        p.setBrush(folder);
        p.drawRect(QRectF(1.5, 4.5, 12, 9));
        p.setBrush(QColor(250, 220, 110));
        p.drawPolygon(QPolygonF{{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}});
        break;
    case 99:  // save image as
        p.setPen(QColor(20, 20, 80));
        p.setBrush(QColor(60, 80, 170));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    case 6: Letter(p, QStringLiteral("Q"), QColor(0, 110, 60)); break;
    case 114: Letter(p, QStringLiteral("L"), QColor(170, 40, 40)); break;
    case 115: Letter(p, QStringLiteral("M"), QColor(190, 120, 0)); break;
    case 116: Letter(p, QStringLiteral("H"), QColor(0, 120, 40)); break;
    case 112:  // contact sheet
        p.setPen(Qt::NoPen);
        // A 3x3 grid of 4-pixel squares on a 5-pixel pitch. Green rises by column and red by row.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                p.setBrush(QColor(40 + 60 * c, 90 + 40 * r, 160));
                p.drawRect(1 + 5 * c, 1 + 5 * r, 4, 4);
            }
        break;
    case 7:  // rotate by EXIF
        Arrow(p, true);
        p.setPen(QColor(170, 0, 0));
        // A small red "E" is drawn over the clockwise arrow.
        p.setFont(QFont(p.font().family(), 5));
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("E"));
        break;
    case 103: Arrow(p, true); break;
    case 105: Arrow(p, false); break;
    case 97:  // next
    case 98:  // previous
    {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        const bool next = Index == 97;
        // The "next" triangle points right and the "previous" triangle points left.
        p.drawPolygon(next ? QPolygonF{{4, 2}, {13, 8}, {4, 14}} : QPolygonF{{12, 2}, {3, 8}, {12, 14}});
        break;
    }
    // An index not handled above gives a null icon, so the button shows no glyph.
    default: return {};
    }
    return QIcon(pm);
}

// ---- TSpeedButton ----

TSpeedButton::TSpeedButton(QWidget* Parent) : QToolButton(Parent)
{
    setAutoRaise(true);
    // The button never takes keyboard focus when clicked.
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
}

void TSpeedButton::SetGlyph(int Index)
{
    // The index is kept so it can be read back, and the icon is rebuilt from it.
    ImageIndex = Index;
    setIcon(TImageList::Icon(Index));
    update();
}
