// Option commands of the options, view and window menus that apply their mark at once, the JPEG
// load-quality cycle, the thumbnail-size commands, and the window colours.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>

#include "MenuItems.h"
#include "SysUtils.h"
#include "Types.h"
#include "Unit1.h"
#include "WindowControls.h"

namespace {

// ColorToRGB packs red in the lowest byte, green in the next and blue in the third, and the top
// byte is dropped; for example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
QColor ToQColor(int32_t WindowColor)
{
    const uint32_t rgb = ColorToRGB(MakeColor(WindowColor));
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// A null widget is skipped. The foreground roles take the font colour and the background roles
// take the back colour. Without setAutoFillBackground the widget would not fill itself with the
// Window colour, and its parent's background would show through.
void Paint(QWidget* W, int32_t Font, int32_t Back)
{
    if (!W)
        return;
    QPalette p = W->palette();
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(r, ToQColor(Font));
    for (QPalette::ColorRole r : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(r, ToQColor(Back));
    W->setPalette(p);
    W->setAutoFillBackground(true);
}

// Flips the item's mark and answers the new state.
bool Flip(TForm1& F, const char* Name)
{
    // Answers the mark as it stands after the change, so callers can hand it straight to
    // setVisible or a property.
    TMenuItem& item = F.Item(Name);
    item.SetChecked(!item.Checked());
    return item.Checked();
}

}  // namespace

// Each press advances loadJpegQuality by one: 0 High, 1 Medium, 2 Low, then back to 0. A starting
// value of -1 therefore lands on 0. Both menu items and SpeedButton11 share glyph 116, 115 or 114
// for the three steps.
void TForm1::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click(TObject*)
{
    ++loadJpegQuality;
    if (loadJpegQuality > 2)
        loadJpegQuality = 0;
    const char* name = loadJpegQuality == 0 ? "High" : loadJpegQuality == 1 ? "Medium" : "Low";
    const int image = loadJpegQuality == 0 ? 116 : loadJpegQuality == 1 ? 115 : 114;
    for (const char* item : {"OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1", "OPTIONS_SUBMENU_SetMainImageDecodingQuality1"})
        Item(item).SetImageIndex(image);
    if (SpeedButton11)
        SpeedButton11->SetGlyph(image);
    // Reloads only on the step back to High, and only when the open image has a file and no
    // unsaved edits, so those edits are never dropped.
    if (loadJpegQuality == 0 && !MainImage.Modified && !MainImage.FileName.empty())
        LoadImage(MainImage.Directory, MainImage.FileName, MainImage.ListIndex);
    for (const char* item : {"OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1", "OPTIONS_SUBMENU_SetMainImageDecodingQuality1"})
        Item(item).SetCaption(std::string("Toggle Jpeg Loading Quality: ") + name);
}

// There is no upper or lower bound. With truncation, 150 becomes 187; decreasing 187 gives 149.6,
// truncated to 149, so an increase followed by a decrease does not return to the start.
void TForm1::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click(TObject*)
{
    thumbnailDimension = static_cast<int32_t>(Trunc(thumbnailDimension * 1.25));
}

void TForm1::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click(TObject*)
{
    thumbnailDimension = static_cast<int32_t>(Trunc(thumbnailDimension / 1.25));
}

void TForm1::OPTIONS_Toggle_ShowThumbnailsImages1Click(TObject*)
{
    Flip(*this, "OPTIONS_Toggle_ShowThumbnailsImages1");
    // The list is rebuilt so the thumbnails are redrawn under the new mark.
    RefreshFileList(true);
}

void TForm1::OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click(TObject*)
{
    Flip(*this, "OPTIONS_TOGGLE_ShowThumbnailsFilenames1");
    RefreshFileList(true);
}

void TForm1::OPTIONS_Toggle_ShowHelpInfoinThumbview1Click(TObject*)
{
    // The list's ShowHint property takes the new state of the mark.
    ListBox1->setProperty("ShowHint", Flip(*this, "OPTIONS_Toggle_ShowHelpInfoinThumbview1"));
}

void TForm1::OPTIONS_Toggle_InterpolateImage1Click(TObject*)
{
    // The view's stretch filter follows the mark once the view holds a bitmap.
    Flip(*this, "OPTIONS_Toggle_InterpolateImage1");
}

void TForm1::OPTIONS_Toggle_ShowImageScrollbars1Click(TObject*)
{
    // The view's scroll bars follow the mark once the view holds a bitmap.
    Flip(*this, "OPTIONS_Toggle_ShowImageScrollbars1");
}

void TForm1::VIEW_TOGGLE_ShowEmbeddedThumbnail1Click(TObject*)
{
    Panel11->setVisible(Flip(*this, "VIEW_TOGGLE_ShowEmbeddedThumbnail1"));
}

void TForm1::OPTIONS_Toggle_ShowMiniaturImage1Click(TObject*)
{
    Panel9->setVisible(Flip(*this, "OPTIONS_Toggle_ShowMiniaturImage1"));
}

void TForm1::OPTIONS_Toggle_ShowHistogram1Click(TObject*)
{
    Panel8->setVisible(Flip(*this, "OPTIONS_Toggle_ShowHistogram1"));
}

void TForm1::window_Toggle_ShowDirectroySelectBox1Click(TObject*)
{
    // The splitter follows the panel, so no bare splitter is left once the panel is hidden.
    const bool shown = Flip(*this, "window_Toggle_ShowDirectroySelectBox1");
    Panel7->setVisible(shown);
    Splitter2->setVisible(shown);
}

void TForm1::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click(TObject*)
{
    // Docking only flips its own mark. Visibility is then taken again from the matching show item,
    // so an inset that was hidden stays hidden.
    Flip(*this, "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1");
    Panel11->setVisible(Marked("VIEW_TOGGLE_ShowEmbeddedThumbnail1"));
}

void TForm1::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click(TObject*)
{
    Flip(*this, "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1");
    Panel9->setVisible(Marked("OPTIONS_Toggle_ShowMiniaturImage1"));
}

void TForm1::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click(TObject*)
{
    Flip(*this, "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1");
    Panel8->setVisible(Marked("OPTIONS_Toggle_ShowHistogram1"));
}

// Each panel and the control inside it get the same font and back pair. Label1 gets only its text
// and window roles, without the auto-fill that Paint switches on.
void TForm1::ApplyColors()
{
    Paint(centralWidget(), myFontColor_form, myBackColor_form);
    {
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, ToQColor(myFontColor_exifinfo));
        p.setColor(QPalette::Window, ToQColor(myBackColor_exifinfo));
        Label1->setPalette(p);
    }
    Paint(Image321, myFontColor_mainimage, myBackColor_mainimage);
    Paint(Panel2, myFontColor_thumbnails, myBackColor_thumbnails);
    Paint(ListBox1, myFontColor_thumbnails, myBackColor_thumbnails);
    Paint(Panel7, myFontColor_directory, myBackColor_directory);
    Paint(ShellTreeView1, myFontColor_directory, myBackColor_directory);
    Paint(DirectoryListBox1, myFontColor_directory, myBackColor_directory);
    Paint(Panel5, myFontColor_memobox, myBackColor_memobox);
    Paint(Memo2, myFontColor_memobox, myBackColor_memobox);
    Paint(Panel12, myFontColor_memobox, myBackColor_memobox);
    Paint(Memo3, myFontColor_memobox, myBackColor_memobox);
}
