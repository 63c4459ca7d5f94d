// The settings file: the key tables of its eight sections, reset to the defaults, load, save, and
// the menu commands that expose them.
#include <algorithm>
#include <cstdint>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "Files.h"
#include "IniFiles.h"
#include "MenuItems.h"
#include "SettingsKeys.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// At most one of Int and Bool is set, and it picks the integer or boolean read and write. An entry
// with both null, effect_sepia_depth, is read apart in LoadSettings and written through
// SaveSettings' final branch.
struct TValueKey {
    const char* Key;
    int32_t TForm1::*Int;
    bool TForm1::*Bool;
};

// Section Form4_Options, the values before the fifteen application strings.
const TValueKey OptionValueKeys[] = {
    {"magnifier_interpolate", nullptr, &TForm1::magnifier_interpolate},
    {"magnifier_size", &TForm1::magnifier_size, nullptr},
    {"magnifier_rotation", &TForm1::magnifier_rotation, nullptr},
    {"magnifier_magnification", &TForm1::magnifier_magnification, nullptr},
    {"thumbnail_padded", nullptr, &TForm1::thumbnail_padded},
    {"thumbnail_width", &TForm1::thumbnail_width, nullptr},
    {"thumbnail_height", &TForm1::thumbnail_height, nullptr},
    {"thumbnail_padcolor", &TForm1::thumbnail_padcolor, nullptr},
    {"effect_sepia_depth", nullptr, nullptr},  // 16 bits: handled on its own
};

// On reset, Default is cast to int32_t, so a default whose top byte is set becomes a negative
// field value; the same bits are then written and read back as an integer.
struct TColorKey {
    const char* Key;
    int32_t TForm1::*Field;
    uint32_t Default;
};

// The order of these rows sets the order of the Color keys in SettingsKeyOrder and in each load
// and save.
const TColorKey ColorKeys[] = {
    {"myFontColor_form", &TForm1::myFontColor_form, 0xFF000012u},
    {"myBackColor_form", &TForm1::myBackColor_form, 0xFF00000Fu},
    {"myFontColor_exifinfo", &TForm1::myFontColor_exifinfo, 0x0000FFFFu},
    {"myBackColor_exifinfo", &TForm1::myBackColor_exifinfo, 0},
    {"myFontColor_mainimage", &TForm1::myFontColor_mainimage, 0x0000FFFFu},
    {"myBackColor_mainimage", &TForm1::myBackColor_mainimage, 0},
    {"myFontColor_thumbnails", &TForm1::myFontColor_thumbnails, 0x00FFFFFFu},
    {"myBackColor_thumbnails", &TForm1::myBackColor_thumbnails, 0},
    {"myFontColor_directory", &TForm1::myFontColor_directory, 0x00FFFFFFu},
    {"myBackColor_directory", &TForm1::myBackColor_directory, 0},
    {"myFontColor_memobox", &TForm1::myFontColor_memobox, 0x0000FFFFu},
    {"myBackColor_memobox", &TForm1::myBackColor_memobox, 0},
    {"myFontColor_Histogram", &TForm1::myFontColor_Histogram, 0xFF7F7F7Fu},
    {"myBackColor_Histogram", &TForm1::myBackColor_Histogram, 0xFF000000u},
    {"myFontColor_miniimage", &TForm1::myFontColor_miniimage, 0},
    {"myBackColor_miniimage", &TForm1::myBackColor_miniimage, 0xFF000000u},
    {"myBackColor_ContactSheet", &TForm1::myBackColor_ContactSheet, 0xFFFEFFFFu},
    {"myFill_Color_LayerCrop", &TForm1::myFill_Color_LayerCrop, 0xFFFFFF00u},
    {"myFrameColor_LayerCrop", &TForm1::myFrameColor_LayerCrop, 0xFFFFFF00u},
    {"myFill_Color_LayerZoom", &TForm1::myFill_Color_LayerZoom, 0xFF0000FFu},
    {"myFrameColor_LayerZoom", &TForm1::myFrameColor_LayerZoom, 0xFF0000FFu},
    {"myFill_Color_LayerRest", &TForm1::myFill_Color_LayerRest, 0xFF007F00u},
    {"myFrameColor_LayerRest", &TForm1::myFrameColor_LayerRest, 0xFF007F00u},
};

// i is zero-based, while the key number is one-based: AppKey(0, "name") gives
// "externalapplication1_name".
std::string AppKey(int i, const char* Field) { return "externalapplication" + std::to_string(i + 1) + "_" + Field; }

// "formWidth " carries a trailing space, and LoadSettings and SaveSettings spell it the same way;
// changing one spelling alone would stop the stored width from being found.
constexpr const char* DimKeys[] = {"formTop", "formLeft", "formWidth ", "formHeight", "panel6.Width",
                                   "panel7.Height", "panel5.Height", "label1.Width", "panel3.Height", "panel1.Height"};
// These names only feed SettingsKeyOrder. LoadSettings and SaveSettings write out their own
// literal keys, so the two must be kept in step by hand.
constexpr const char* SetKeys[] = {"myThumbnailwidth", "myMiniImagewidth", "histogram.width",
                                   "InitFile.saveJpegQuality", "InitFile.loadJpegQuality", "thumbnailDimension"};

// Falls back to 1024×768 when there is no primary screen.
QSize ScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

// The magnifier's values divide by their size: keep them in the Options dialog's ranges.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Entries 1 to 4 have an empty file, and all five pass "%1" as their parameter. ResetSettings
// copies the table by index into the three externalapplication arrays.
const TExternalApplicationDefault ExternalApplicationDefaults[5] = {
    {"Application #1", "", "%1"},
    {"Application #2", "", "%1"},
    {"Application #3", "", "%1"},
    {"Application #4", "", "%1"},
    // The desktop's own picture viewer: xdg-open hands the file to whatever the user chose for it.
    {"System Image Viewer", "xdg-open", "%1"},
};

// Section View, then section Menu: each key with its item, kind and reset default.
const TMenuSettingKey MenuSettingKeys[] = {
    {"View", "VIEW_TOGGLE_ShowOverExposure1", "VIEW_TOGGLE_ShowOverExposure1", false, true},
    {"View", "VIEW_TOGGLE_ShowUnderExposure1", "VIEW_TOGGLE_ShowUnderExposure1", false, false},
    {"Menu", "LAYER_Toggle_CropLayer", "LAYER_Toggle_CropLayer", false, false},
    {"Menu", "LAYER_Toggle_ZoomLayer1", "LAYER_Toggle_ZoomLayer1", false, false},
    {"Menu", "LAYER_Toggle_MagnifyLayer1", "LAYER_Toggle_MagnifyLayer1", false, false},
    {"Menu", "LAYER_Toggle_DragLayer1", "LAYER_Toggle_DragLayer1", false, true},
    {"Menu", "LAYER_RADIO_FreeSize1", "LAYER_RADIO_FreeSize1", true, true},
    {"Menu", "LAYER_RADIO_Layer11Mode", "LAYER_RADIO_Layer11Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer23Mode", "LAYER_RADIO_Layer23Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer32Mode", "LAYER_RADIO_Layer32Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer1144Mode1", "LAYER_RADIO_Layer1144Mode1", true, false},
    {"Menu", "LAYER_RADIO_Layer1441Mode1", "LAYER_RADIO_Layer1441Mode1", true, false},
    {"Menu", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1", false, false},
    {"Menu", "OPTIONS_Toggle_ChangesnotSavedWarning1", "OPTIONS_Toggle_ChangesnotSavedWarning1", false, false},
    {"Menu", "OPTIONS_Toggle_OverwriteExistingFileWarning1", "OPTIONS_Toggle_OverwriteExistingFileWarning1", false, true},
    {"Menu", "OPTIONS_Toggle_AutoRenameExistingFiles1", "OPTIONS_Toggle_AutoRenameExistingFiles1", false, false},
    {"Menu", "OPTIONS_Toggle_InterpolateImage1", "OPTIONS_Toggle_InterpolateImage1", false, false},
    {"Menu", "VIEW_TOGGLE_ShowEmbeddedThumbnail1", "VIEW_TOGGLE_ShowEmbeddedThumbnail1", false, false},
    {"Menu", "OPTIONS_Toggle_ShowMiniaturImage1", "OPTIONS_Toggle_ShowMiniaturImage1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowHistogram1", "OPTIONS_Toggle_ShowHistogram1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowHelpInfoinThumbview1", "OPTIONS_Toggle_ShowHelpInfoinThumbview1", false, true},
    {"Menu", "OPTIONS_Toggle_ThumbSheetView1", "OPTIONS_Toggle_ThumbSheetView1", false, false},
    {"Menu", "OPTIONS_Toggle_ShowThumbnailsImages1", "OPTIONS_Toggle_ShowThumbnailsImages1", false, false},
    {"Menu", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowImageScrollbars1", "OPTIONS_Toggle_ShowImageScrollbars1", false, false},
    {"Menu", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1", false, false},
    {"Menu", "OPTIONS_SUB_RADIO_FitToScreen1", "OPTIONS_SUB_RADIO_FitToScreen1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_OriginalSize1", "OPTIONS_SUB_RADIO_OriginalSize1", true, false},
    {"Menu", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1", false, true},
    {"Menu", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1", false, true},
    {"Menu", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1", false, false},
    {"Menu", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1", false, true},
    {"Menu", "OPTIONS_Toggle_AutohideMainimageInfo", "OPTIONS_Toggle_AutohideMainimageInfo", false, false},
    {"Menu", "OPTIONS_Toggle_AutohideToolbar1", "OPTIONS_Toggle_AutohideToolbar1", false, true},
    {"Menu", "OPTIONS_Toggle_AutohideThumbnails1", "OPTIONS_Toggle_AutohideThumbnails1", false, false},
    {"Menu", "OPTIONS_Toggle_AutohideMemoField1", "OPTIONS_Toggle_AutohideMemoField1", false, true},
    {"Menu", "OPTIONS_TOGGLE_AutoSaveSettings1", "OPTIONS_TOGGLE_AutoSaveSettings1", false, true},
    {"Menu", "OPTIONS_SUB_RADIO_byDate1", "OPTIONS_SUB_RADIO_byDate1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_bySize1", "OPTIONS_SUB_RADIO_bySize1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_byName1", "OPTIONS_SUB_RADIO_byName1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_none1", "OPTIONS_SUB_RADIO_none1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_Ascending1", "OPTIONS_SUB_RADIO_Ascending1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_Descending1", "OPTIONS_SUB_RADIO_Descending1", true, false},
    {"Menu", "window_radio_Maximize1", "window_radio_Maximize1", true, false},
    {"Menu", "window_radio_Normal1", "Window_radio_Normal1", true, true},
    {"Menu", "WINDOW_MAXMODE_RADIO_NormalMaximize1", "WINDOW_MAXMODE_RADIO_NormalMaximize1", true, true},
    {"Menu", "WINDOW_MAXMODE_RADIO_WithoutFrames1", "WINDOW_MAXMODE_RADIO_WithoutFrames1", true, false},
    {"Menu", "window_toggle_ViewTitleBar1", "window_toggle_ViewTitleBar1", false, true},
    {"Menu", "window_toggle_ViewToolBar1", "window_toggle_ViewToolBar1", false, false},
    {"Menu", "window_toggle_ViewStatusBar3", "window_toggle_ViewStatusBar3", false, true},
    {"Menu", "window_toggle_ViewMemoField1", "window_Toggle_ViewMemoField1", false, false},
    {"Menu", "window_toggle_ViewThumbnailsBar1", "window_toggle_ViewThumbnailsBar1", false, true},
    {"Menu", "window_toggle_ShowDirectroySelectBox1", "window_Toggle_ShowDirectroySelectBox1", false, true},
    {"Menu", "window_toggle_ViewInfoField2", "window_toggle_ViewInfoField2", false, true},
};
// Derived from the array size, so adding a row to the table reaches every loop without another
// edit.
const size_t MenuSettingKeyCount = sizeof MenuSettingKeys / sizeof MenuSettingKeys[0];

// Lists every section and key in the order load and save handle them: the option values, then the
// fifteen application strings (five applications times name, file and param), copymoveToFolder,
// the colours, the menu marks, Dirs, Dims and Sets.
std::vector<std::pair<std::string, std::string>> SettingsKeyOrder()
{
    std::vector<std::pair<std::string, std::string>> keys;
    for (const TValueKey& k : OptionValueKeys)
        keys.emplace_back("Form4_Options", k.Key);
    for (int i = 0; i < 5; ++i)
        for (const char* f : {"name", "file", "param"})
            keys.emplace_back("Form4_Options", AppKey(i, f));
    keys.emplace_back("Directories", "copymoveToFolder");
    for (const TColorKey& k : ColorKeys)
        keys.emplace_back("Color", k.Key);
    for (size_t i = 0; i < MenuSettingKeyCount; ++i)
        keys.emplace_back(MenuSettingKeys[i].Section, MenuSettingKeys[i].Key);
    keys.emplace_back("Dirs", "PSpluginDirectory");
    keys.emplace_back("Dirs", "FileListBox1_Directory");
    for (const char* k : DimKeys)
        keys.emplace_back("Dims", k);
    for (const char* k : SetKeys)
        keys.emplace_back("Sets", k);
    return keys;
}

// Sets the opposite mark and then clicks, so a handler that flips its own mark, as the Flip-based
// ones do, ends at Wanted and also applies its side effects. For example, Wanted true means the
// mark is set false, the click flips it to true and the handler shows its panel.
void TForm1::ApplyToggle(TMenuItem& Toggle, bool Wanted)
{
    Toggle.SetChecked(!Wanted);
    Toggle.Click();
}

void TForm1::ApplyToggle(TMenuId Id, bool Wanted) { ApplyToggle(Item(Id), Wanted); }

// The "&" puts an accelerator on the digit. The caption is built from externalapplication_name, so
// it must run after the names change.
void TForm1::SetExternalCaptions()
{
    const TMenuId externs[5] = {mi::EXTERNAL_Extern1, mi::EXTERNAL_Extern2, mi::EXTERNAL_Extern3, mi::EXTERNAL_Extern4,
                                mi::EXTERNAL_Extern5};
    for (int i = 0; i < 5; ++i)
        Item(externs[i])
            .SetCaption("&" + std::to_string(i + 1) + " Extern: " + externalapplication_name[i]);
}

// Every inset size follows Label1's aligned size. For example, a label of 190 gives a histogram of
// 180×90, a thumbnail of 120×90 and a mini image of 90×90, each kept 5 from its corner.
void TForm1::PlaceInsets()
{
    histogram_width = AlignSize(Label1) - 10;
    histogram_height = histogram_width / 2;
    Panel8->resize(histogram_width, histogram_height);
    SetAnchorCorner(Panel8, acBottomRight, 5);
    myThumbnailwidth = histogram_height * 4 / 3;
    Panel11->resize(myThumbnailwidth, histogram_height);
    SetAnchorCorner(Panel11, acTopLeft, 5);
    myMiniImagewidth = histogram_height;
    Panel9->resize(myMiniImagewidth, histogram_height);
    SetAnchorCorner(Panel9, acBottomLeft, 5);
    // Invalidating the view's layout makes it place the resized insets again.
    if (QLayout* l = Image321->layout())
        l->invalidate();
}

void TForm1::ResetSettings()
{
    // The window is brought back to its normal state first, so the move and resize further down
    // change the normal geometry rather than a maximised one.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));

    magnifier_interpolate = false;
    magnifier_size = 200;
    magnifier_rotation = 0;
    magnifier_magnification = 100;
    thumbnail_padded = true;
    thumbnail_width = 160;
    thumbnail_height = 160;
    thumbnail_padcolor = 0x111111;
    effect_sepia_depth = 25;
    for (int i = 0; i < 5; ++i) {
        externalapplication_name[i] = ExternalApplicationDefaults[i].Name;
        externalapplication_file[i] = ExternalApplicationDefaults[i].File;
        externalapplication_param[i] = ExternalApplicationDefaults[i].Param;
    }
    SetExternalCaptions();

    copymoveToFolder.clear();
    // Colours are reset here but reach the widgets only through the ApplyColors call at the end.
    for (const TColorKey& k : ColorKeys)
        this->*k.Field = static_cast<int32_t>(k.Default);

    // Layer toggles go through their handlers. The six crop-format radios are only marked, and
    // ApplyLayerFormat then applies them once.
    ApplyToggle(mi::LAYER_Toggle_CropLayer, false);
    ApplyToggle(mi::LAYER_Toggle_ZoomLayer1, false);
    ApplyToggle(mi::LAYER_Toggle_MagnifyLayer1, false);
    ApplyToggle(mi::LAYER_Toggle_DragLayer1, true);
    Item(mi::LAYER_RADIO_FreeSize1).SetChecked(true);
    for (const TMenuId name : {mi::LAYER_RADIO_Layer11Mode, mi::LAYER_RADIO_Layer23Mode, mi::LAYER_RADIO_Layer32Mode,
                             mi::LAYER_RADIO_Layer1144Mode1, mi::LAYER_RADIO_Layer1441Mode1})
        Item(name).SetChecked(false);
    ApplyLayerFormat();

    ApplyToggle(mi::VIEW_TOGGLE_ShowOverExposure1, true);
    ApplyToggle(mi::VIEW_TOGGLE_ShowUnderExposure1, false);

    // Set to -1 so the cycle's increment lands on 0 (High) and refreshes the captions and glyph.
    // An open, unmodified image is reloaded as a result.
    loadJpegQuality = -1;
    Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);

    // Only the table rows from AutoSaveImageBeforeLoad1 through AutoSaveSettings1, both included,
    // take their table default here. The rows before and after are set one by one around this
    // loop. Radios are marked directly; toggles go through ApplyToggle so their handlers run.
    bool inRange = false;
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        const TMenuSettingKey& k = MenuSettingKeys[i];
        TMenuItem& item = ItemNamed(k.Item);
        if (&item == &Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1))
            inRange = true;
        if (!inRange)
            continue;
        if (k.Radio)
            item.SetChecked(k.Default);
        else
            ApplyToggle(item, k.Default);
        if (&item == &Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1))
            break;
    }

    // The sort and window radios are marked directly. Only none, Ascending and Normal are also
    // clicked, so only their handlers run.
    Item(mi::OPTIONS_SUB_RADIO_byDate1).SetChecked(true);
    Item(mi::OPTIONS_SUB_RADIO_bySize1).SetChecked(false);
    Item(mi::OPTIONS_SUB_RADIO_byName1).SetChecked(false);
    Item(mi::OPTIONS_SUB_RADIO_none1).SetChecked(true);
    Click(mi::OPTIONS_SUB_RADIO_none1);
    Item(mi::OPTIONS_SUB_RADIO_Ascending1).SetChecked(true);
    Click(mi::OPTIONS_SUB_RADIO_Ascending1);
    Item(mi::OPTIONS_SUB_RADIO_Descending1).SetChecked(false);
    Item(mi::window_radio_Maximize1).SetChecked(false);
    Item(mi::Window_radio_Normal1).SetChecked(true);
    Click(mi::Window_radio_Normal1);
    Item(mi::WINDOW_MAXMODE_RADIO_NormalMaximize1).SetChecked(true);
    Item(mi::WINDOW_MAXMODE_RADIO_WithoutFrames1).SetChecked(false);

    // The window parts go through their handlers, so bars and panels are really shown or hidden,
    // not just marked.
    ApplyToggle(mi::window_toggle_ViewTitleBar1, true);
    ApplyToggle(mi::window_toggle_ViewStatusBar3, true);
    ApplyToggle(mi::window_toggle_ViewThumbnailsBar1, true);
    ApplyToggle(mi::window_Toggle_ShowDirectroySelectBox1, true);
    ApplyToggle(mi::window_toggle_ViewInfoField2, true);
    ApplyToggle(mi::window_toggle_ViewToolBar1, false);
    ApplyToggle(mi::window_Toggle_ViewMemoField1, false);

    PSpluginDirectory.clear();
    // An empty default folder falls back to DefaultStartFolder.
    FileListBox1->SetDirectory(FInfo.DefaultFolder.empty() ? DefaultStartFolder() : FInfo.DefaultFolder);

    // For example, a 1920×1080 screen gives a 1860×1050 window at (30, 0).
    const QSize screen = ScreenSize();
    move(30, 0);
    resize(screen.width() - 60, screen.height() - 30);
    SetAlignSize(Panel6, 170);
    SetAlignSize(Panel7, 65);
    SetAlignSize(Panel5, 80);
    SetAlignSize(Label1, 190);
    SetAlignSize(Panel3, 25);
    SetAlignSize(Panel1, 17);

    // Must follow SetAlignSize(Label1, 190), since the inset sizes are derived from it.
    PlaceInsets();

    saveJpegQuality = 90;
    thumbnailDimension = 150;
    // Last, so the colours reset above are painted onto the widgets.
    ApplyColors();
}

// Every read uses the current value as its default, so a missing key leaves that value unchanged.
// If the file is absent, nothing changes except the cursor, enabling and window-state steps. The
// window is disabled under an hourglass; on an exception the same cleanup runs and the exception
// is rethrown.
void TForm1::LoadSettings()
{
    // Taken before anything is read; the menu loop may replace it with maximised or normal, and it
    // is applied at the very end.
    Qt::WindowStates restore = windowState();
    SetHourglassCursor(true);
    setEnabled(false);
    try {
        if (FileExists(FSettingsFile)) {
            // Clearing the maximised state lets the stored position and size land on the normal
            // geometry; the chosen state is set again at the end.
            setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
            const TIniFile ini(FSettingsFile);

            for (const TValueKey& k : OptionValueKeys) {
                if (k.Int)
                    this->*k.Int = ini.ReadInteger("Form4_Options", k.Key, this->*k.Int);
                else if (k.Bool)
                    this->*k.Bool = ini.ReadBool("Form4_Options", k.Key, this->*k.Bool);
            }
            // The cast keeps the low 16 bits, so a stored 70000 becomes 4464.
            effect_sepia_depth = static_cast<uint16_t>(ini.ReadInteger("Form4_Options", "effect_sepia_depth", effect_sepia_depth));
            // Out-of-range values are pulled to the nearest bound: a stored magnifier size of 10
            // becomes 50.
            magnifier_size = Clamp(magnifier_size, 50, 500);
            magnifier_magnification = Clamp(magnifier_magnification, 100, 500);
            // The thumbnail frame is allocated from these: keep them in the Options dialog's range.
            thumbnail_width = Clamp(thumbnail_width, 20, 500);
            thumbnail_height = Clamp(thumbnail_height, 20, 500);
            for (int i = 0; i < 5; ++i) {
                externalapplication_name[i] = ini.ReadString("Form4_Options", AppKey(i, "name"), externalapplication_name[i]);
                externalapplication_file[i] = ini.ReadString("Form4_Options", AppKey(i, "file"), externalapplication_file[i]);
                externalapplication_param[i] = ini.ReadString("Form4_Options", AppKey(i, "param"), externalapplication_param[i]);
            }
            SetExternalCaptions();

            copymoveToFolder = ini.ReadString("Directories", "copymoveToFolder", copymoveToFolder);

            for (const TColorKey& k : ColorKeys)
                this->*k.Field = ini.ReadInteger("Color", k.Key, this->*k.Field);
            ApplyColors();

            // Rows are handled in table order. This order matters: ApplyLayerFormat must follow
            // the last crop format, and the window-state check must follow both window radios.
            for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
                const TMenuSettingKey& k = MenuSettingKeys[i];
                TMenuItem& item = ItemNamed(k.Item);
                // Each row is read under its table key, which can differ in case from its item
                // name (window_toggle_ViewMemoField1 against window_Toggle_ViewMemoField1).
                const bool stored = ini.ReadBool(k.Section, k.Key, item.Checked());
                if (k.Radio)
                    item.SetChecked(stored);
                else if (&item == &Item(mi::LAYER_Toggle_MagnifyLayer1))
                    ApplyToggle(item, false);  // the magnifier never starts on
                else
                    ApplyToggle(item, stored);
                if (&item == &Item(mi::LAYER_RADIO_Layer1441Mode1))
                    ApplyLayerFormat();  // after the last of the six crop formats
                // Both window radios have been read by this row. If both are marked, Normal wins
                // because it is checked second; if neither is marked, the state captured on entry
                // stays.
                if (std::string(k.Key) == "window_radio_Normal1") {
                    if (Marked(mi::window_radio_Maximize1))
                        restore = Qt::WindowMaximized;
                    if (Marked(mi::Window_radio_Normal1))
                        restore = Qt::WindowNoState;
                }
            }

            PSpluginDirectory = ini.ReadString("Dirs", "PSpluginDirectory", PSpluginDirectory);
            PSpluginDirectory = AddTrailingSeparator(PSpluginDirectory);
            const std::string listed = ini.ReadString("Dirs", "FileListBox1_Directory", FileListBox1->Directory());
            // A stored directory that no longer exists falls back to "/".
            FileListBox1->SetDirectory(DirectoryExists(listed) ? AddTrailingSeparator(listed) : "/");

            const QPoint p = pos();
            const QSize s = size();
            const int top = ini.ReadInteger("Dims", "formTop", p.y());
            const int left = ini.ReadInteger("Dims", "formLeft", p.x());
            const int width = ini.ReadInteger("Dims", "formWidth ", s.width());
            const int height = ini.ReadInteger("Dims", "formHeight", s.height());
            // The position is taken as stored; only the size is bounded.
            move(left, top);
            // A size from the file is only a wish: never below a usable window, never absurdly large.
            resize(Clamp(width, 200, 32767), Clamp(height, 150, 32767));
            struct TPanelDim {
                const char* Key;
                QWidget* W;
            };
            const TPanelDim dims[] = {{"panel6.Width", Panel6}, {"panel7.Height", Panel7}, {"panel5.Height", Panel5},
                                      {"label1.Width", Label1}, {"panel3.Height", Panel3}, {"panel1.Height", Panel1}};
            // The current size is each panel's default, and any value is bounded to 0..32767.
            for (const TPanelDim& d : dims)
                SetAlignSize(d.W, Clamp(ini.ReadInteger("Dims", d.Key, AlignSize(d.W)), 0, 32767));

            // These three are taken as stored, with no bounds, and PlaceInsets is not called here.
            myThumbnailwidth = ini.ReadInteger("Sets", "myThumbnailwidth", myThumbnailwidth);
            myMiniImagewidth = ini.ReadInteger("Sets", "myMiniImagewidth", myMiniImagewidth);
            histogram_width = ini.ReadInteger("Sets", "histogram.width", histogram_width);
            saveJpegQuality = ini.ReadInteger("Sets", "InitFile.saveJpegQuality", saveJpegQuality);
            // Lowered by one before the cycle raises it again: in 64 bits, so that the lowest stored
            // number does not overflow; a value below the range would otherwise stay out of it (the
            // cycle only wraps above 2).
            const int64_t lowered = int64_t{ini.ReadInteger("Sets", "InitFile.loadJpegQuality", loadJpegQuality)} - 1;
            // For example, a stored 1 is lowered to 0 and clicked to 1 (Medium). A stored 7
            // becomes 6, is clamped to 2 and wraps to 0. The lowest stored number becomes -1 and
            // is then clicked to 0.
            loadJpegQuality = static_cast<int32_t>(std::clamp<int64_t>(lowered, -1, 2));
            Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
            thumbnailDimension = ini.ReadInteger("Sets", "thumbnailDimension", thumbnailDimension);
        }
    } catch (...) {
        // The same restoring steps as the normal exit, so a failed load never leaves the window
        // disabled.
        SetHourglassCursor(false);
        setEnabled(true);
        FlushKeyboardMessages();
        setWindowState(restore);
        throw;
    }
    SetHourglassCursor(false);
    setEnabled(true);
    FlushKeyboardMessages();
    setWindowState(restore);
}

// Writes the same keys as LoadSettings reads. Nothing reaches the disk until UpdateFile, and an
// exception gets the same cleanup before it is rethrown.
void TForm1::SaveSettings()
{
    SetHourglassCursor(true);
    setEnabled(false);
    try {
        TIniFile ini(FSettingsFile);
        for (const TValueKey& k : OptionValueKeys) {
            if (k.Int)
                ini.WriteInteger("Form4_Options", k.Key, this->*k.Int);
            else if (k.Bool)
                ini.WriteBool("Form4_Options", k.Key, this->*k.Bool);
            else
                ini.WriteInteger("Form4_Options", k.Key, effect_sepia_depth);
        }
        for (int i = 0; i < 5; ++i) {
            ini.WriteString("Form4_Options", AppKey(i, "name"), externalapplication_name[i]);
            ini.WriteString("Form4_Options", AppKey(i, "file"), externalapplication_file[i]);
            ini.WriteString("Form4_Options", AppKey(i, "param"), externalapplication_param[i]);
        }
        ini.WriteString("Directories", "copymoveToFolder", copymoveToFolder);
        for (const TColorKey& k : ColorKeys)
            ini.WriteInteger("Color", k.Key, this->*k.Field);
        for (size_t i = 0; i < MenuSettingKeyCount; ++i)
            ini.WriteBool(MenuSettingKeys[i].Section, MenuSettingKeys[i].Key, ItemNamed(MenuSettingKeys[i].Item).Checked());
        ini.WriteString("Dirs", "PSpluginDirectory", PSpluginDirectory);
        ini.WriteString("Dirs", "FileListBox1_Directory", FileListBox1->Directory());
        // The normal bounds, also while the window is maximised.
        const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
        // normalGeometry is used when the window is maximised, full screen or minimised, so the
        // stored bounds are the ones to come back to.
        const QRect g = normal ? QRect(pos(), size()) : normalGeometry();
        ini.WriteInteger("Dims", "formTop", g.y());
        ini.WriteInteger("Dims", "formLeft", g.x());
        ini.WriteInteger("Dims", "formWidth ", g.width());
        ini.WriteInteger("Dims", "formHeight", g.height());
        ini.WriteInteger("Dims", "panel6.Width", AlignSize(Panel6));
        ini.WriteInteger("Dims", "panel7.Height", AlignSize(Panel7));
        ini.WriteInteger("Dims", "panel5.Height", AlignSize(Panel5));
        ini.WriteInteger("Dims", "label1.Width", AlignSize(Label1));
        ini.WriteInteger("Dims", "panel3.Height", AlignSize(Panel3));
        ini.WriteInteger("Dims", "panel1.Height", AlignSize(Panel1));
        ini.WriteInteger("Sets", "myThumbnailwidth", myThumbnailwidth);
        ini.WriteInteger("Sets", "myMiniImagewidth", myMiniImagewidth);
        ini.WriteInteger("Sets", "histogram.width", histogram_width);
        ini.WriteInteger("Sets", "InitFile.saveJpegQuality", saveJpegQuality);
        // Stored as 0..2; LoadSettings lowers it by one before the cycle's click raises it back.
        ini.WriteInteger("Sets", "InitFile.loadJpegQuality", loadJpegQuality);
        ini.WriteInteger("Sets", "thumbnailDimension", thumbnailDimension);
        // The settings file's directory is created before UpdateFile so that the write can land
        // there. An empty path, meaning a file name alone, is skipped.
        const std::string dir = ExtractFilePath(FSettingsFile);
        if (!dir.empty())
            QDir().mkpath(QString::fromStdString(dir));
        ini.UpdateFile();
    } catch (...) {
        SetHourglassCursor(false);
        setEnabled(true);
        FlushKeyboardMessages();
        throw;
    }
    SetHourglassCursor(false);
    setEnabled(true);
    FlushKeyboardMessages();
}

void TForm1::OPTIONS_ResetallValues1Click(TObject*)
{
    // The list is rebuilt after the reset so it reflects the thumbnail marks set to their
    // defaults.
    ResetSettings();
    RefreshFileList(true);
    Prompter().ShowMessage("All Values Reinitialized.");
}

void TForm1::OPTIONS_LoadallSettings1Click(TObject*)
{
    // If LoadSettings throws, the refresh and the message are both skipped.
    LoadSettings();
    RefreshFileList(true);
    Prompter().ShowMessage("All Values Loaded from InitFile.");
}

void TForm1::OPTIONS_SaveallSettings1Click(TObject*)
{
    SaveSettings();
    Prompter().ShowMessage("All Values saved to InitFile.");
}

void TForm1::OPTIONS_TOGGLE_AutoSaveSettings1Click(TObject*)
{
    // Only the mark changes here.
    FlipMark(mi::OPTIONS_TOGGLE_AutoSaveSettings1);
}
