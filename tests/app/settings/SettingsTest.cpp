// The settings file: defaults without a file, the 123 keys in their order, value encodings, the
// round trip, radio groups where the later key wins, toggles applied through their clicks, and a
// refused write at shut-down.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <map>
#include <sstream>

#include "AppTestUtil.h"
#include "IniFiles.h"
#include "SettingsKeys.h"
#include "WindowControls.h"

namespace {

// The file's (section, key) pairs in order, and its values by "section/key".
struct TParsedIni {
    // Every key line in file order, duplicates included; the tests compare this list against
    // SettingsKeyOrder().
    std::vector<std::pair<std::string, std::string>> Keys;
    // A repeated "section/key" keeps only its last value, while Keys still lists both occurrences.
    std::map<std::string, std::string> Values;
};

// Splits the text into lines and drops a trailing carriage return, so files with either line
// ending parse the same. A line longer than one character that starts with '[' sets the section to
// the text between '[' and the first ']'. If there is no ']', find yields npos and the substring
// runs to the end of the line. Any other line with '=' is split at its first '=' only. So
// "formWidth =700" gives the key "formWidth " with its space, and "-x %1 =0" keeps its inner '='.
// Keys seen before any header get an empty section.
TParsedIni Parse(const std::string& Text)
{
    TParsedIni p;
    std::istringstream in(Text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (line.find('=') != std::string::npos) {
            const std::string key = line.substr(0, line.find('='));
            p.Keys.emplace_back(section, key);
            p.Values[section + "/" + key] = line.substr(line.find('=') + 1);
        }
    }
    return p;
}

// gtest builds a new fixture for each test, so each test starts from its own TFormFixture.
class Settings : public ::testing::Test {
protected:
    TFormFixture F;
};

TEST_F(Settings, FreshStartWithoutAFileHasTheDefaults)
{
    TTestForm& f = F.Start();
    // Each menu key's item must show the table's Default mark; the streamed item name tells which
    // key failed.
    for (size_t i = 0; i < MenuSettingKeyCount; ++i)
        EXPECT_EQ(f.ItemNamed(MenuSettingKeys[i].Item).Checked(), MenuSettingKeys[i].Default) << MenuSettingKeys[i].Item;
    EXPECT_EQ(f.CurrentFolder(), F.Pictures);
    EXPECT_EQ(f.Settings.loadJpegQuality, 0);
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    EXPECT_EQ(f.Settings.thumbnailDimension, 150);
    EXPECT_EQ(f.Settings.effect_sepia_depth, 25);
    EXPECT_EQ(f.Settings.magnifier_size, 200);
    // Index 4 is the fifth application, which is written as externalapplication5_file.
    EXPECT_EQ(f.Settings.externalapplication_file[4], "xdg-open");
    EXPECT_EQ(f.Settings.externalapplication_param[4], "%1");
    // The caption combines the fifth slot's number with the default name "System Image Viewer".
    EXPECT_EQ(f.Item(mi::EXTERNAL_Extern5).Caption(), "&5 Extern: System Image Viewer");
    EXPECT_TRUE(f.Panel3->isHidden());   // tool bar
    EXPECT_TRUE(f.Panel5->isHidden());   // memo field
    EXPECT_FALSE(f.Panel6->isHidden());  // file list
    EXPECT_FALSE(f.Panel7->isHidden());  // folder box
    EXPECT_FALSE(f.Marked(mi::LAYER_Toggle_MagnifyLayer1));
    // The insets: histogram 180 x 90, thumbnail 120 x 90, miniature 90 x 90.
    EXPECT_EQ(f.Panel8->size(), QSize(180, 90));
    // The thumbnail inset Panel11 follows myThumbnailwidth=120, and the miniature Panel9 follows
    // myMiniImagewidth=90.
    EXPECT_EQ(f.Panel11->size(), QSize(120, 90));
    EXPECT_EQ(f.Panel9->size(), QSize(90, 90));
}

TEST_F(Settings, SaveWritesThe123KeysInTableOrderWithTheirEncodings)
{
    TTestForm& f = F.Create();
    f.SaveSettings();
    const TParsedIni p = Parse(F.ReadSettings());
    // Order is checked against the table as a whole, so a reordered or renamed key fails here
    // before the counts are checked.
    EXPECT_EQ(p.Keys, SettingsKeyOrder());
    std::map<std::string, int> perSection;
    for (const auto& k : p.Keys)
        ++perSection[k.first];
    // 24 + 1 + 23 + 2 + 55 + 2 + 10 + 6 = 123, so the total and the per-section counts must agree.
    EXPECT_EQ(p.Keys.size(), 123u);
    EXPECT_EQ(perSection, (std::map<std::string, int>{{"Form4_Options", 24}, {"Directories", 1}, {"Color", 23}, {"View", 2},
                                                       {"Menu", 55}, {"Dirs", 2}, {"Dims", 10}, {"Sets", 6}}));
    const std::pair<const char*, const char*> written[] = {
        {"Form4_Options/thumbnail_padcolor", "1118481"},
        {"Form4_Options/externalapplication5_file", "xdg-open"},
        {"Color/myFontColor_form", "-16777198"},
        {"Color/myBackColor_form", "-16777201"},
        {"Color/myFontColor_exifinfo", "65535"},
        {"Color/myFontColor_Histogram", "-8421505"},
        {"Color/myBackColor_ContactSheet", "-65537"},
        {"Color/myFill_Color_LayerCrop", "-256"},
        {"Color/myFill_Color_LayerZoom", "-16776961"},
        {"Color/myFrameColor_LayerRest", "-16744704"},
        {"Menu/window_radio_Normal1", "1"},
        {"Menu/OPTIONS_Toggle_OverwriteExistingFileWarning1", "1"},
        {"Menu/OPTIONS_Toggle_ChangesnotSavedWarning1", "0"},
        {"Sets/InitFile.saveJpegQuality", "90"},
        {"Sets/InitFile.loadJpegQuality", "0"},
        {"Dims/label1.Width", "190"},
        {"Dims/panel6.Width", "170"},
    };
    // at() throws for a key that was not written, so a missing key fails the test instead of
    // comparing with an empty string.
    for (const auto& [key, value] : written)
        EXPECT_EQ(p.Values.at(key), value) << key;
}

// The whole file as written, byte for byte: for the defaults and for a state where every value
// setting differs from its default. The marks stand for what depends on the machine: the folder
// the file list shows and the window size taken from the screen.
std::string Expected(std::string Text, const std::vector<std::pair<std::string, std::string>>& Marks)
{
    // Only the first occurrence of each mark is replaced. A mark missing from Text makes find
    // return npos, and replace then throws std::out_of_range.
    for (const auto& [mark, value] : Marks)
        Text.replace(Text.find(mark), mark.size(), value);
    return Text;
}

// Expected output for a window that never loaded a file. @LIST@ is the shown folder, and @WIDTH@
// and @HEIGHT@ are the screen size less 60 and less 30. The key "formWidth " keeps its space
// before '='.
const char* const DefaultFile = R"([Form4_Options]
magnifier_interpolate=0
magnifier_size=200
magnifier_rotation=0
magnifier_magnification=100
thumbnail_padded=1
thumbnail_width=160
thumbnail_height=160
thumbnail_padcolor=1118481
effect_sepia_depth=25
externalapplication1_name=Application #1
externalapplication1_file=
externalapplication1_param=%1
externalapplication2_name=Application #2
externalapplication2_file=
externalapplication2_param=%1
externalapplication3_name=Application #3
externalapplication3_file=
externalapplication3_param=%1
externalapplication4_name=Application #4
externalapplication4_file=
externalapplication4_param=%1
externalapplication5_name=System Image Viewer
externalapplication5_file=xdg-open
externalapplication5_param=%1

[Directories]
copymoveToFolder=

[Color]
myFontColor_form=-16777198
myBackColor_form=-16777201
myFontColor_exifinfo=65535
myBackColor_exifinfo=0
myFontColor_mainimage=65535
myBackColor_mainimage=0
myFontColor_thumbnails=16777215
myBackColor_thumbnails=0
myFontColor_directory=16777215
myBackColor_directory=0
myFontColor_memobox=65535
myBackColor_memobox=0
myFontColor_Histogram=-8421505
myBackColor_Histogram=-16777216
myFontColor_miniimage=0
myBackColor_miniimage=-16777216
myBackColor_ContactSheet=-65537
myFill_Color_LayerCrop=-256
myFrameColor_LayerCrop=-256
myFill_Color_LayerZoom=-16776961
myFrameColor_LayerZoom=-16776961
myFill_Color_LayerRest=-16744704
myFrameColor_LayerRest=-16744704

[View]
VIEW_TOGGLE_ShowOverExposure1=1
VIEW_TOGGLE_ShowUnderExposure1=0

[Menu]
LAYER_Toggle_CropLayer=0
LAYER_Toggle_ZoomLayer1=0
LAYER_Toggle_MagnifyLayer1=0
LAYER_Toggle_DragLayer1=1
LAYER_RADIO_FreeSize1=1
LAYER_RADIO_Layer11Mode=0
LAYER_RADIO_Layer23Mode=0
LAYER_RADIO_Layer32Mode=0
LAYER_RADIO_Layer1144Mode1=0
LAYER_RADIO_Layer1441Mode1=0
OPTIONS_Toggle_AutoSaveImageBeforeLoad1=0
OPTIONS_Toggle_ChangesnotSavedWarning1=0
OPTIONS_Toggle_OverwriteExistingFileWarning1=1
OPTIONS_Toggle_AutoRenameExistingFiles1=0
OPTIONS_Toggle_InterpolateImage1=0
VIEW_TOGGLE_ShowEmbeddedThumbnail1=0
OPTIONS_Toggle_ShowMiniaturImage1=1
OPTIONS_Toggle_ShowHistogram1=1
OPTIONS_Toggle_ShowHelpInfoinThumbview1=1
OPTIONS_Toggle_ThumbSheetView1=0
OPTIONS_Toggle_ShowThumbnailsImages1=0
OPTIONS_TOGGLE_ShowThumbnailsFilenames1=1
OPTIONS_Toggle_ShowImageScrollbars1=0
OPTIONS_Toggle_RecursiveBroseforPSPlugins1=0
OPTIONS_SUB_RADIO_FitToScreen1=1
OPTIONS_SUB_RADIO_OriginalSize1=0
OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1=1
OPTIONS_TOGGLE_ShowFilenamesinContactsheet1=1
OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1=1
OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1=1
OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1=1
OPTIONS_TOGGLE_DockHistogramtoExifInfoField1=0
OPTIONS_TOGGLE_AutoRotateMainImageatLoad1=1
OPTIONS_Toggle_AutohideMainimageInfo=0
OPTIONS_Toggle_AutohideToolbar1=1
OPTIONS_Toggle_AutohideThumbnails1=0
OPTIONS_Toggle_AutohideMemoField1=1
OPTIONS_TOGGLE_AutoSaveSettings1=1
OPTIONS_SUB_RADIO_byDate1=0
OPTIONS_SUB_RADIO_bySize1=0
OPTIONS_SUB_RADIO_byName1=0
OPTIONS_SUB_RADIO_none1=1
OPTIONS_SUB_RADIO_Ascending1=1
OPTIONS_SUB_RADIO_Descending1=0
window_radio_Maximize1=0
window_radio_Normal1=1
WINDOW_MAXMODE_RADIO_NormalMaximize1=1
WINDOW_MAXMODE_RADIO_WithoutFrames1=0
window_toggle_ViewTitleBar1=1
window_toggle_ViewToolBar1=0
window_toggle_ViewStatusBar3=1
window_toggle_ViewMemoField1=0
window_toggle_ViewThumbnailsBar1=1
window_toggle_ShowDirectroySelectBox1=1
window_toggle_ViewInfoField2=1

[Dirs]
PSpluginDirectory=
FileListBox1_Directory=@LIST@

[Dims]
formTop=0
formLeft=30
formWidth =@WIDTH@
formHeight=@HEIGHT@
panel6.Width=170
panel7.Height=65
panel5.Height=80
label1.Width=190
panel3.Height=25
panel1.Height=17

[Sets]
myThumbnailwidth=120
myMiniImagewidth=90
histogram.width=180
InitFile.saveJpegQuality=90
InitFile.loadJpegQuality=0
thumbnailDimension=150
)";

// Expected output after ChangeEveryValue. Window size and position are literal here, so only
// @LIST@ is replaced. In [View] and [Menu], only AutoRenameExistingFiles1 and the byName1/none1
// pair differ from DefaultFile.
const char* const ChangedFile = R"([Form4_Options]
magnifier_interpolate=1
magnifier_size=321
magnifier_rotation=7
magnifier_magnification=250
thumbnail_padded=0
thumbnail_width=300
thumbnail_height=200
thumbnail_padcolor=11259375
effect_sepia_depth=99
externalapplication1_name=Tool 0
externalapplication1_file=/usr/bin/tool0
externalapplication1_param=-x %1 =0
externalapplication2_name=Tool 1
externalapplication2_file=/usr/bin/tool1
externalapplication2_param=-x %1 =1
externalapplication3_name=Tool 2
externalapplication3_file=/usr/bin/tool2
externalapplication3_param=-x %1 =2
externalapplication4_name=Tool 3
externalapplication4_file=/usr/bin/tool3
externalapplication4_param=-x %1 =3
externalapplication5_name=Tool 4
externalapplication5_file=/usr/bin/tool4
externalapplication5_param=-x %1 =4

[Directories]
copymoveToFolder=/copies/

[Color]
myFontColor_form=-3000008
myBackColor_form=-2000005
myFontColor_exifinfo=-1000002
myBackColor_exifinfo=1
myFontColor_mainimage=1000004
myBackColor_mainimage=2000007
myFontColor_thumbnails=3000010
myBackColor_thumbnails=4000013
myFontColor_directory=5000016
myBackColor_directory=6000019
myFontColor_memobox=7000022
myBackColor_memobox=8000025
myFontColor_Histogram=9000028
myBackColor_Histogram=10000031
myFontColor_miniimage=11000034
myBackColor_miniimage=12000037
myBackColor_ContactSheet=13000040
myFill_Color_LayerCrop=14000043
myFrameColor_LayerCrop=15000046
myFill_Color_LayerZoom=16000049
myFrameColor_LayerZoom=17000052
myFill_Color_LayerRest=18000055
myFrameColor_LayerRest=19000058

[View]
VIEW_TOGGLE_ShowOverExposure1=1
VIEW_TOGGLE_ShowUnderExposure1=0

[Menu]
LAYER_Toggle_CropLayer=0
LAYER_Toggle_ZoomLayer1=0
LAYER_Toggle_MagnifyLayer1=0
LAYER_Toggle_DragLayer1=1
LAYER_RADIO_FreeSize1=1
LAYER_RADIO_Layer11Mode=0
LAYER_RADIO_Layer23Mode=0
LAYER_RADIO_Layer32Mode=0
LAYER_RADIO_Layer1144Mode1=0
LAYER_RADIO_Layer1441Mode1=0
OPTIONS_Toggle_AutoSaveImageBeforeLoad1=0
OPTIONS_Toggle_ChangesnotSavedWarning1=0
OPTIONS_Toggle_OverwriteExistingFileWarning1=1
OPTIONS_Toggle_AutoRenameExistingFiles1=1
OPTIONS_Toggle_InterpolateImage1=0
VIEW_TOGGLE_ShowEmbeddedThumbnail1=0
OPTIONS_Toggle_ShowMiniaturImage1=1
OPTIONS_Toggle_ShowHistogram1=1
OPTIONS_Toggle_ShowHelpInfoinThumbview1=1
OPTIONS_Toggle_ThumbSheetView1=0
OPTIONS_Toggle_ShowThumbnailsImages1=0
OPTIONS_TOGGLE_ShowThumbnailsFilenames1=1
OPTIONS_Toggle_ShowImageScrollbars1=0
OPTIONS_Toggle_RecursiveBroseforPSPlugins1=0
OPTIONS_SUB_RADIO_FitToScreen1=1
OPTIONS_SUB_RADIO_OriginalSize1=0
OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1=1
OPTIONS_TOGGLE_ShowFilenamesinContactsheet1=1
OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1=1
OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1=1
OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1=1
OPTIONS_TOGGLE_DockHistogramtoExifInfoField1=0
OPTIONS_TOGGLE_AutoRotateMainImageatLoad1=1
OPTIONS_Toggle_AutohideMainimageInfo=0
OPTIONS_Toggle_AutohideToolbar1=1
OPTIONS_Toggle_AutohideThumbnails1=0
OPTIONS_Toggle_AutohideMemoField1=1
OPTIONS_TOGGLE_AutoSaveSettings1=1
OPTIONS_SUB_RADIO_byDate1=0
OPTIONS_SUB_RADIO_bySize1=0
OPTIONS_SUB_RADIO_byName1=1
OPTIONS_SUB_RADIO_none1=0
OPTIONS_SUB_RADIO_Ascending1=1
OPTIONS_SUB_RADIO_Descending1=0
window_radio_Maximize1=0
window_radio_Normal1=1
WINDOW_MAXMODE_RADIO_NormalMaximize1=1
WINDOW_MAXMODE_RADIO_WithoutFrames1=0
window_toggle_ViewTitleBar1=1
window_toggle_ViewToolBar1=0
window_toggle_ViewStatusBar3=1
window_toggle_ViewMemoField1=0
window_toggle_ViewThumbnailsBar1=1
window_toggle_ShowDirectroySelectBox1=1
window_toggle_ViewInfoField2=1

[Dirs]
PSpluginDirectory=/plug/ins/
FileListBox1_Directory=@LIST@

[Dims]
formTop=50
formLeft=40
formWidth =700
formHeight=500
panel6.Width=222
panel7.Height=66
panel5.Height=81
label1.Width=191
panel3.Height=26
panel1.Height=18

[Sets]
myThumbnailwidth=121
myMiniImagewidth=91
histogram.width=181
InitFile.saveJpegQuality=55
InitFile.loadJpegQuality=2
thumbnailDimension=187
)";

// Sets every value key, as opposed to the menu marks, to a value different from its default, so
// each line of ChangedFile comes from one assignment here.
void ChangeEveryValue(TTestForm& f)
{
    f.Settings.magnifier_interpolate = true;
    f.Settings.magnifier_size = 321;
    f.Settings.magnifier_rotation = 7;
    f.Settings.magnifier_magnification = 250;
    f.Settings.thumbnail_padded = false;
    f.Settings.thumbnail_width = 300;
    f.Settings.thumbnail_height = 200;
    // 0x00ABCDEF is written out in decimal as 11259375.
    f.Settings.thumbnail_padcolor = 0x00ABCDEF;
    f.Settings.effect_sepia_depth = 99;
    // Slots 0 to 4 are written as externalapplication1 to externalapplication5. Each param
    // contains '=', which must survive because a reader splits only at the first '='.
    for (int i = 0; i < 5; ++i) {
        f.Settings.externalapplication_name[i] = "Tool " + std::to_string(i);
        f.Settings.externalapplication_file[i] = "/usr/bin/tool" + std::to_string(i);
        f.Settings.externalapplication_param[i] = "-x %1 =" + std::to_string(i);
    }
    f.Settings.copymoveToFolder = "/copies/";
    // Gives each colour a distinct value, with negatives included. The first is -3 * 1000003 + 1 =
    // -3000008, then -2000005, -1000002, 1, and so on through 19000058.
    int32_t colour = -3;
    for (int32_t TSettingsBlock::*c : {&TSettingsBlock::myFontColor_form, &TSettingsBlock::myBackColor_form, &TSettingsBlock::myFontColor_exifinfo,
                               &TSettingsBlock::myBackColor_exifinfo, &TSettingsBlock::myFontColor_mainimage, &TSettingsBlock::myBackColor_mainimage,
                               &TSettingsBlock::myFontColor_thumbnails, &TSettingsBlock::myBackColor_thumbnails, &TSettingsBlock::myFontColor_directory,
                               &TSettingsBlock::myBackColor_directory, &TSettingsBlock::myFontColor_memobox, &TSettingsBlock::myBackColor_memobox,
                               &TSettingsBlock::myFontColor_Histogram, &TSettingsBlock::myBackColor_Histogram, &TSettingsBlock::myFontColor_miniimage,
                               &TSettingsBlock::myBackColor_miniimage, &TSettingsBlock::myBackColor_ContactSheet, &TSettingsBlock::myFill_Color_LayerCrop,
                               &TSettingsBlock::myFrameColor_LayerCrop, &TSettingsBlock::myFill_Color_LayerZoom, &TSettingsBlock::myFrameColor_LayerZoom,
                               &TSettingsBlock::myFill_Color_LayerRest, &TSettingsBlock::myFrameColor_LayerRest})
        f.Settings.*c = colour++ * 1000003 + 1;
    // The toggle goes through ApplyToggle, but the radio item is only checked. Checking byName1 is
    // what turns none1 to 0 in ChangedFile.
    f.ApplyToggle(mi::OPTIONS_Toggle_AutoRenameExistingFiles1, true);
    f.Item(mi::OPTIONS_SUB_RADIO_byName1).SetChecked(true);
    f.Settings.PSpluginDirectory = "/plug/ins/";
    // move takes x then y, so this becomes formLeft=40 and formTop=50.
    f.move(40, 50);
    f.resize(700, 500);
    // These six sizes become the Dims entries from panel6.Width=222 through panel1.Height=18, in
    // that order.
    SetAlignSize(f.Panel6, 222);
    SetAlignSize(f.Panel7, 66);
    SetAlignSize(f.Panel5, 81);
    SetAlignSize(f.Label1, 191);
    SetAlignSize(f.Panel3, 26);
    SetAlignSize(f.Panel1, 18);
    f.Settings.myThumbnailwidth = 121;
    f.Settings.myMiniImagewidth = 91;
    f.Settings.histogram_width = 181;
    f.Settings.saveJpegQuality = 55;
    f.Settings.loadJpegQuality = 2;
    f.Settings.thumbnailDimension = 187;
}

TEST_F(Settings, SaveWritesTheWholeFileByteForByte)
{
    TTestForm& f = F.Create();
    f.SaveSettings();
    // The default window size depends on the primary screen, so the expected text is built from
    // its geometry at run time.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(F.ReadSettings(), Expected(DefaultFile, {{"@LIST@", F.Pictures},
                                                       {"@WIDTH@", std::to_string(screen.width() - 60)},
                                                       {"@HEIGHT@", std::to_string(screen.height() - 30)}}));
    ChangeEveryValue(f);
    f.SaveSettings();
    EXPECT_EQ(F.ReadSettings(), Expected(ChangedFile, {{"@LIST@", F.Pictures}}));
    // Loaded back into a fresh window, the same state is written again; a reset brings back the
    // defaults of every key.
    TTestForm& g = F.Create();
    // The second window loaded the file written from f, so writing it again must reproduce
    // ChangedFile byte for byte.
    g.SaveSettings();
    EXPECT_EQ(F.ReadSettings(), Expected(ChangedFile, {{"@LIST@", F.Pictures}}));
    // A reset restores every key's default, including the screen-derived width and height, even
    // though this window had loaded changed values.
    g.ResetSettings();
    g.SaveSettings();
    EXPECT_EQ(F.ReadSettings(), Expected(DefaultFile, {{"@LIST@", F.Pictures},
                                                       {"@WIDTH@", std::to_string(screen.width() - 60)},
                                                       {"@HEIGHT@", std::to_string(screen.height() - 30)}}));
}

TEST_F(Settings, StoredWindowAndPanelSizesStayUsable)
{
    struct Case {
        const char* Stored;
        QSize Window;
        int Panel;
    };
    // Width at least 200, height at least 150, panels not negative, nothing above 32767.
    const Case cases[] = {{"10", {200, 150}, 10}, {"-7", {200, 150}, 0}, {"640", {640, 640}, 640}, {"40000", {32767, 32767}, 32767}};
    // Each case stores one value in formWidth, formHeight and panel7.Height. For example, "-7"
    // gives a 200 x 150 window and a panel of 0, and "40000" is capped to 32767 everywhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        const std::string v = c.Stored;
        F.WriteSettings("[Dims]\nformWidth =" + v + "\nformHeight=" + v + "\npanel7.Height=" + v + "\n");
        TTestForm& f = F.Create();
        EXPECT_EQ(f.size(), c.Window);
        EXPECT_EQ(AlignSize(f.Panel7), c.Panel);
        // Clears the auto-save mark so closing this window does not write its adjusted sizes back
        // to the file.
        f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
    }
}

TEST_F(Settings, SaveThenLoadChangesNothingButTheMagnifier)
{
    {
        TTestForm& f = F.Create();
        for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
            const TMenuSettingKey& k = MenuSettingKeys[i];
            // Radio items are skipped because flipping each one would fight within its group;
            // three radio choices are set explicitly below instead.
            if (!k.Radio)
                f.ApplyToggle(f.ItemNamed(k.Item), !k.Default);
        }
        f.Item(mi::OPTIONS_SUB_RADIO_byDate1).SetChecked(true);
        f.Item(mi::OPTIONS_SUB_RADIO_Descending1).SetChecked(true);
        f.Item(mi::LAYER_RADIO_Layer32Mode).SetChecked(true);
        f.Settings.magnifier_size = 300;
        f.Settings.thumbnail_padded = false;
        f.Settings.effect_sepia_depth = 77;
        // A parameter with spaces and a comma must come back unchanged after the file round trip.
        f.Settings.externalapplication_param[1] = "--view %1 , x";
        f.Settings.myBackColor_mainimage = 0x123456;
        f.Settings.saveJpegQuality = 55;
        f.Settings.loadJpegQuality = 2;
        f.Settings.thumbnailDimension = 187;
        SetAlignSize(f.Panel6, 222);
        f.move(40, 50);
        f.resize(700, 500);
        f.SaveSettings();
    }
    const TParsedIni before = Parse(F.ReadSettings());
    // Confirms the magnifier layer really was stored as 1, so the next check shows that loading
    // ignores it rather than that it was never saved.
    ASSERT_EQ(before.Values.at("Menu/LAYER_Toggle_MagnifyLayer1"), "1");
    TTestForm& g = F.Create();
    // Loading does not turn the magnifier layer back on, whatever the file says.
    EXPECT_FALSE(g.Marked(mi::LAYER_Toggle_MagnifyLayer1));
    // Clearing auto-save here changes the value this window writes, which is why the comparison
    // restores that key from the first file.
    g.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
    g.SaveSettings();
    TParsedIni after = Parse(F.ReadSettings());
    // Only the two keys expected to differ are patched, so any other value that did not survive
    // the round trip fails the map comparison.
    after.Values["Menu/LAYER_Toggle_MagnifyLayer1"] = "1";
    after.Values["Menu/OPTIONS_TOGGLE_AutoSaveSettings1"] = before.Values.at("Menu/OPTIONS_TOGGLE_AutoSaveSettings1");
    EXPECT_EQ(after.Values, before.Values);
    EXPECT_EQ(g.Settings.externalapplication_param[1], "--view %1 , x");
}

TEST_F(Settings, LaterKeyWinsWithinARadioGroup)
{
    struct TCase {
        const char* Text;
        TMenuId Marked;
        TMenuId Unmarked;
    };
    // Both radios set to 1 in one group: the later key in the file wins. A later 0 does not clear
    // an earlier 1. A 0 for the default FreeSize1 leaves it unmarked once Layer11Mode is set.
    const TCase cases[] = {
        {"[Menu]\nOPTIONS_SUB_RADIO_byName1=1\nOPTIONS_SUB_RADIO_none1=1\n", mi::OPTIONS_SUB_RADIO_none1, mi::OPTIONS_SUB_RADIO_byName1},
        {"[Menu]\nOPTIONS_SUB_RADIO_byName1=1\nOPTIONS_SUB_RADIO_none1=0\n", mi::OPTIONS_SUB_RADIO_byName1, mi::OPTIONS_SUB_RADIO_none1},
        {"[Menu]\nLAYER_RADIO_Layer11Mode=1\nLAYER_RADIO_FreeSize1=0\n", mi::LAYER_RADIO_Layer11Mode, mi::LAYER_RADIO_FreeSize1},
    };
    for (const TCase& c : cases) {
        F.WriteSettings(c.Text);
        TTestForm& f = F.Create();
        EXPECT_TRUE(f.Marked(c.Marked)) << c.Text;
        EXPECT_FALSE(f.Marked(c.Unmarked)) << c.Text;
    }
}

TEST_F(Settings, WindowStateRadiosDecideTheStateAtTheEndOfLoading)
{
    // Maximize1 comes before Normal1 in the file. With only Maximize1 set the window ends
    // maximized, and with both set Normal1 wins.
    F.WriteSettings("[Menu]\nwindow_radio_Maximize1=1\nwindow_radio_Normal1=0\n");
    EXPECT_TRUE(F.Create().windowState().testFlag(Qt::WindowMaximized));
    F.WriteSettings("[Menu]\nwindow_radio_Maximize1=1\nwindow_radio_Normal1=1\n");
    EXPECT_FALSE(F.Create().windowState().testFlag(Qt::WindowMaximized));
}

TEST_F(Settings, StoredValuesAreReadWithTheirRules)
{
    // The section name and one key name differ in case from what is written. magnifier_size=20
    // still ends as 50, so the lower-case section was read. Hex as 0x1F or $FF reads as 31 and
    // 255. Text that is not a number keeps the default. Spaces around 77 are accepted. A missing
    // folder falls back to "/". A trailing slash is added to the plug-in folder. A stored
    // magnifier layer is not restored, and "x" leaves the histogram mark at its default.
    F.WriteSettings(
        "[form4_options]\nEffect_Sepia_Depth=65561\nmagnifier_size=20\nmagnifier_magnification=50\nthumbnail_width=abc\n"
        "[Color]\nmyBackColor_mainimage=0x1F\nmyFontColor_memobox=$FF\nmyBackColor_memobox=letters\n"
        "[Sets]\nInitFile.loadJpegQuality=5\nInitFile.saveJpegQuality= 77 \n"
        "[Dirs]\nFileListBox1_Directory=/no/such/folder\nPSpluginDirectory=/plug\n"
        "[Menu]\nLAYER_Toggle_MagnifyLayer1=1\nOPTIONS_Toggle_ShowHistogram1=x\n");
    TTestForm& f = F.Create();
    EXPECT_EQ(f.Settings.effect_sepia_depth, 25);
    EXPECT_EQ(f.Settings.magnifier_size, 50);
    EXPECT_EQ(f.Settings.magnifier_magnification, 100);
    EXPECT_EQ(f.Settings.thumbnail_width, 160);
    EXPECT_EQ(f.Settings.myBackColor_mainimage, 31);
    EXPECT_EQ(f.Settings.myFontColor_memobox, 255);
    EXPECT_EQ(f.Settings.myBackColor_memobox, 0);
    EXPECT_EQ(f.Settings.loadJpegQuality, 0);
    EXPECT_EQ(f.Settings.saveJpegQuality, 77);
    EXPECT_EQ(f.CurrentFolder(), "/");
    EXPECT_EQ(f.Settings.PSpluginDirectory, "/plug/");
    EXPECT_FALSE(f.Marked(mi::LAYER_Toggle_MagnifyLayer1));
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_ShowHistogram1));
}

TEST_F(Settings, StoredThumbnailFrameSizesStayInTheOptionsRange)
{
    // The frame of "Resize to Thumbnail" is allocated from these: 0 would empty the picture, a huge
    // value would ask for gigabytes.
    struct Case {
        const char* Stored;
        int32_t Expected;
    };
    // Stored frame sizes are held to 20 through 500. For example, 19 becomes 20, 501 becomes 500,
    // and the largest int32 becomes 500.
    const Case cases[] = {{"0", 20}, {"-5", 20}, {"19", 20}, {"300", 300}, {"501", 500}, {"2147483647", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        // Closes any window left from the last case before the new text is written, so no closing
        // window can overwrite it.
        F.Form.reset();
        F.WriteSettings(std::string("[Form4_Options]\nthumbnail_width=") + c.Stored + "\nthumbnail_height=" + c.Stored + "\n");
        TTestForm& f = F.Create();
        EXPECT_EQ(f.Settings.thumbnail_width, c.Expected);
        EXPECT_EQ(f.Settings.thumbnail_height, c.Expected);
        // With auto-save cleared, closing this window leaves the case's file as written.
        f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
    }
}

// magnifier_size and magnifier_magnification are capped at 500. Rotation, sepia depth, save
// quality and thumbnailDimension keep out-of-range values such as 300, 200, 150 and -4.
TEST_F(Settings, OnlyValuesThatSizeSomethingAreHeldToTheirRangeAtLoad)
{
    // The others keep a stored value outside the Options dialog's range until the dialog closes.
    F.WriteSettings("[Form4_Options]\nmagnifier_size=600\nmagnifier_magnification=9999\nmagnifier_rotation=300\n"
                    "effect_sepia_depth=200\n[Sets]\nInitFile.saveJpegQuality=150\nthumbnailDimension=-4\n");
    TTestForm& f = F.Create();
    EXPECT_EQ(f.Settings.magnifier_size, 500);
    EXPECT_EQ(f.Settings.magnifier_magnification, 500);
    EXPECT_EQ(f.Settings.magnifier_rotation, 300);
    EXPECT_EQ(f.Settings.effect_sepia_depth, 200);
    EXPECT_EQ(f.Settings.saveJpegQuality, 150);
    EXPECT_EQ(f.Settings.thumbnailDimension, -4);
    // Clears auto-save so the out-of-range values are not written back when this window closes.
    f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
}

TEST_F(Settings, StoredLoadQualityEndsInItsRange)
{
    struct Case {
        const char* Stored;
        int32_t Expected;
    };
    // Only 1 and 2 are kept. Every other value, from 3 to the int32 extremes, ends as 0, which is
    // also the default.
    const Case cases[] = {{"1", 1}, {"2", 2}, {"3", 0}, {"2147483647", 0}, {"-1", 0}, {"-2147483648", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        F.WriteSettings(std::string("[Sets]\nInitFile.loadJpegQuality=") + c.Stored + "\n");
        TTestForm& f = F.Create();
        EXPECT_EQ(f.Settings.loadJpegQuality, c.Expected);
        f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
    }
}

TEST_F(Settings, EveryToggleRunsItsClickOnResetAndOnLoad)
{
    // The file holds just one toggle key, so the load below has to click every other toggle from
    // its reset state.
    F.WriteSettings("[Menu]\nOPTIONS_Toggle_ShowHistogram1=0\n");
    TTestForm& f = F.Create();
    std::map<std::string, int> clicks;
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        const TMenuSettingKey& k = MenuSettingKeys[i];
        if (k.Radio)
            continue;
        // Wraps each toggle's OnClick so it counts the call under the item's name and then runs
        // the previous handler, keeping the toggle's effect on the window.
        TMenuItem& item = f.ItemNamed(k.Item);
        const TNotifyEvent old = item.OnClick;
        item.OnClick = [&clicks, old, name = std::string(k.Item)](TObject* s) {
            ++clicks[name];
            old(s);
        };
    }
    // A reset must click each toggle exactly once, not set its mark directly, so the effects tied
    // to each click are applied.
    f.ResetSettings();
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        if (!MenuSettingKeys[i].Radio) {
            EXPECT_EQ(clicks[MenuSettingKeys[i].Item], 1) << MenuSettingKeys[i].Item;
        }
    }
    // After the reset, ShowHistogram1 is back to its default mark, even though the file stored 0.
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_ShowHistogram1));
    clicks.clear();
    // Loading clicks every toggle once, including those missing from the file. The stored 0 then
    // unmarks the histogram and hides its inset Panel8.
    f.LoadSettings();
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        if (!MenuSettingKeys[i].Radio) {
            EXPECT_EQ(clicks[MenuSettingKeys[i].Item], 1) << MenuSettingKeys[i].Item;
        }
    }
    EXPECT_FALSE(f.Marked(mi::OPTIONS_Toggle_ShowHistogram1));
    EXPECT_TRUE(f.Panel8->isHidden());
}

TEST_F(Settings, MissingToggleKeyKeepsTheResetState)
{
    // Only one toggle key is stored. Toggles whose keys are absent keep the marks they get from
    // the reset that comes before loading.
    F.WriteSettings("[Menu]\nOPTIONS_Toggle_AutoRenameExistingFiles1=1\n");
    TTestForm& f = F.Create();
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
    EXPECT_TRUE(f.Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1));
    EXPECT_TRUE(f.Marked(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1));
}

TEST_F(Settings, CommandsReportAndLeaveTheWindowEnabled)
{
    TTestForm& f = F.Start();
    // Saving from the menu must create the file, which the load below then reads back.
    f.Click(mi::OPTIONS_SaveallSettings1);
    ASSERT_TRUE(FileExists(F.Settings()));
    f.Settings.saveJpegQuality = 10;
    f.Click(mi::OPTIONS_LoadallSettings1);
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    f.Settings.saveJpegQuality = 10;
    f.Click(mi::OPTIONS_ResetallValues1);
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    // Each command reports once, in the order run: save, load, reset. The window is still enabled
    // afterwards.
    EXPECT_EQ(F.Prompter.Messages(), (std::vector<std::string>{"All Values saved to InitFile.", "All Values Loaded from InitFile.",
                                                               "All Values Reinitialized."}));
    EXPECT_TRUE(f.isEnabled());
}

TEST_F(Settings, AutoSaveAtShutdownFollowsItsMark)
{
    {
        TTestForm& f = F.Create();
        // Auto-save starts marked, so one click clears it.
        f.Click(mi::OPTIONS_TOGGLE_AutoSaveSettings1);
        EXPECT_FALSE(f.Marked(mi::OPTIONS_TOGGLE_AutoSaveSettings1));
    }
    F.Form.reset();
    // With the mark cleared, closing the window writes no file at all.
    EXPECT_FALSE(FileExists(F.Settings()));
    // No file exists now, so this window starts with auto-save marked and writes 42 when it
    // closes.
    F.Create().Settings.saveJpegQuality = 42;
    F.Form.reset();
    EXPECT_EQ(TIniFile(F.Settings()).ReadInteger("Sets", "InitFile.saveJpegQuality", 0), 42);
}

TEST_F(Settings, RefusedWriteAtShutdownIsReportedNotThrown)
{
    // blocker is a plain file, so a settings path inside it cannot be written.
    const std::string blocker = F.Dir.File("blocker");
    F.Touch(blocker);
    F.SettingsFile = blocker + "/pixtalume.INI";
    F.Create();
    // A write that fails while the window closes must be reported through the prompter, not escape
    // as an exception.
    EXPECT_NO_THROW(F.Form.reset());
    EXPECT_EQ(F.Prompter.Messages(), (std::vector<std::string>{"Error:\rUnable to write to " + F.SettingsFile}));
}

TEST_F(Settings, UnreadableFileIsReportedAndTheWindowStartsWithTheDefaults)
{
    F.Form.reset();
    // One byte over TIniFile::MaxFileSize makes the file unreadable as settings.
    const std::string big(static_cast<size_t>(TIniFile::MaxFileSize) + 1, 'a');
    WriteFileAtomically(F.Settings(), big.data(), big.size());
    TTestForm& f = F.Create();
    ASSERT_EQ(F.Prompter.Messages().size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // "Error:\r".
    EXPECT_EQ(F.Prompter.Messages()[0].rfind("Error:\r", 0), 0u);
    EXPECT_TRUE(f.isEnabled());
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    // Clears auto-save so closing the window does not overwrite the oversized file with the
    // defaults.
    f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
}

TEST(SettingsFilePath, BesideTheProgramOrInTheConfigurationFolder)
{
    TTempDir dir;
    // For a program in an existing folder, the settings file is the program name plus ".INI" in
    // that same folder.
    EXPECT_EQ(SettingsFilePath(dir.File("pixtalume")), dir.File("pixtalume.INI"));
    // For a program in a folder that does not exist, the path moves elsewhere but keeps the file
    // name pixtalume.INI.
    const std::string elsewhere = SettingsFilePath("/nonexistent/folder/pixtalume");
    EXPECT_NE(elsewhere, "/nonexistent/folder/pixtalume.INI");
    EXPECT_EQ(ExtractFileName(elsewhere), "pixtalume.INI");
}

}  // namespace
