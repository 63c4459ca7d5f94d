// The main menu and the tool bar buttons: the description's rows, the builder that turns them into
// Qt actions with a name registry, the item behaviour (marks, radio groups, clicks by code), and
// the handlers of the window menu and of the file-list selection commands.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <map>

#include "MenuItems.h"
#include "MenuTable.h"
#include "Menus.h"
#include "Unit1Skin.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "Graphics.h"

// Columns: name, parent, caption, shortcut, flags, group index, separator caption, handler name, handler.
const TMenuRow MenuTable[] = {
    {"FILE1", "MainMenu1", "&FILE", "", 0, 0, "", "", nullptr},
    {"N36", "FILE1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"directoryoperations1", "FILE1", "-", "", 0, 0, "Directory Operations", "", nullptr},
    {"FILE_SelectFolder", "FILE1", "&Browse Directory", "Ctrl+B", 0, 0, "", "FILE_SelectFolderClick", &TForm1::FILE_SelectFolderClick},
    {"t1", "FILE1", "-", "", 0, 0, "Image Operations", "", nullptr},
    {"FILE_OpenImage1", "FILE1", "&Open Image", "Ctrl+O", 0, 0, "", "FILE_OpenImage1Click", &TForm1::FILE_OpenImage1Click},
    {"FILE_SaveImage1", "FILE1", "&Save Image", "Ctrl+S", 0, 0, "", "FILE_SaveImage1Click", &TForm1::FILE_SaveImage1Click},
    {"FILE_SaveImageAs1", "FILE1", "Save Image &As...", "Ctrl+Alt+S", 0, 0, "", "FILE_SaveImageAs1Click", &TForm1::FILE_SaveImageAs1Click},
    {"FILE_CloseImage1", "FILE1", "&Close Image", "", 0, 0, "", "FILE_CloseImage1Click", &TForm1::FILE_CloseImage1Click},
    {"N13", "FILE1", "-", "", 0, 0, "Quality Settings", "", nullptr},
    {"FILE_SetJPEGQuality1", "FILE1", "Set JPEG Saving &Quality", "Ctrl+Q", 0, 0, "", "FILE_SetJPEGQuality1Click", nullptr},
    {"OPTIONS_SUBMENU_SetMainImageDecodingQuality1", "FILE1", "Toggle JPEG &Loading Quality", "", 0, 0, "", "OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click", &TForm1::OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click},
    {"N26", "FILE1", "-", "", 0, 0, "Windows Operations", "", nullptr},
    {"FILE_OpenDirectoryinExplorer1", "FILE1", "Open Directory in &Explorer", "", 0, 0, "", "FILE_OpenDirectoryinExplorer1Click", &TForm1::FILE_OpenDirectoryinExplorer1Click},
    {"SearchDialog1", "FILE1", "Search Dialog", "", 0, 0, "", "SearchDialog1Click", &TForm1::SearchDialog1Click},
    {"N4", "FILE1", "-", "", 0, 0, "Quit Application", "", nullptr},
    {"FILE_CLOSEPROGRAM1", "FILE1", "E&xit", "", 0, 0, "", "FILE_CLOSEPROGRAM1Click", &TForm1::FILE_CLOSEPROGRAM1Click},
    {"Est1", "MainMenu1", "&EDIT", "", 0, 0, "", "", nullptr},
    {"N35", "Est1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N25", "Est1", "-", "", 0, 0, "Undo last Operation", "", nullptr},
    {"EDIT_Undo1", "Est1", "&Undo", "Ctrl+Z", 0, 0, "", "EDIT_Undo1Click", &TForm1::EDIT_Undo1Click},
    {"EDIT_Redo1", "Est1", "*Redo", "", mfHidden, 0, "", "EDIT_Redo1Click", &TForm1::EDIT_Redo1Click},
    {"EDIT_ClearUndo1", "Est1", "**Clear Undo", "", mfHidden, 0, "", "EDIT_ClearUndo1Click", &TForm1::EDIT_ClearUndo1Click},
    {"EDIT_AddToUNDO1", "Est1", "**Add To UNDO", "", mfHidden, 0, "", "EDIT_AddToUNDO1Click", &TForm1::EDIT_AddToUNDO1Click},
    {"N20", "Est1", "-", "", 0, 0, "Select/Deselect Files", "", nullptr},
    {"EDIT_SelectAll1", "Est1", "Select &All", "Ctrl+A", 0, 0, "", "EDIT_SelectAll1Click", &TForm1::EDIT_SelectAll1Click},
    {"EDIT_DeselectAll1", "Est1", "D&eselect All", "Ctrl+D", 0, 0, "", "EDIT_DeselectAll1Click", &TForm1::EDIT_DeselectAll1Click},
    {"EDIT_SelectOne1", "Est1", "&Select One", "", 0, 0, "", "EDIT_SelectOne1Click", &TForm1::EDIT_SelectOne1Click},
    {"EDIT_DeselectOne1", "Est1", "&Deselect One", "", 0, 0, "", "EDIT_DeselectOne1Click", &TForm1::EDIT_DeselectOne1Click},
    {"ANSICHT1", "MainMenu1", "&VIEW", "", 0, 0, "", "", nullptr},
    {"N37", "ANSICHT1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N39", "ANSICHT1", "-", "", 0, 0, "Main Image Selection", "", nullptr},
    {"VIEW_NextImage1", "ANSICHT1", "&Next", "Space", 0, 0, "", "VIEW_NextImage1Click", &TForm1::VIEW_NextImage1Click},
    {"VIEW_PreviousImage1", "ANSICHT1", "&Previous", "Ctrl+Space", 0, 0, "", "VIEW_PreviousImage1Click", &TForm1::VIEW_PreviousImage1Click},
    {"N2", "ANSICHT1", "-", "", 0, 0, "Main Image Visualization", "", nullptr},
    {"VIEW_ZoomIn1", "ANSICHT1", "Zoom &In", "F7", 0, 0, "", "VIEW_ZoomIn1Click", &TForm1::VIEW_ZoomIn1Click},
    {"VIEW_ZoomOut1", "ANSICHT1", "Zoom &Out", "F6", 0, 0, "", "VIEW_ZoomOut1Click", &TForm1::VIEW_ZoomOut1Click},
    {"VIEW_OriginalSize1", "ANSICHT1", "Original &Size", "F8", 0, 0, "", "VIEW_OriginalSize1Click", &TForm1::VIEW_OriginalSize1Click},
    {"VIEW_FitonScreen1", "ANSICHT1", "&Fit to Screen", "F9", 0, 0, "", "VIEW_FitonScreen1Click", &TForm1::VIEW_FitonScreen1Click},
    {"VIEW_CenteronScreen1", "ANSICHT1", "&Center", "", 0, 0, "", "VIEW_CenteronScreen1Click", &TForm1::VIEW_CenteronScreen1Click},
    {"N44", "ANSICHT1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N27", "ANSICHT1", "-", "", 0, 0, "Tool Images Visualization", "", nullptr},
    {"OPTIONS_TOGGLE_AutoRotateMainImageatLoad1", "ANSICHT1", "Auto-Rotate Image at Load", "", mfToggle, 0, "", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click", &TForm1::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click},
    {"VIEW_TOGGLE_ShowOverExposure1", "ANSICHT1", "Show Over Exposure Warning", "", mfToggle, 0, "", "VIEW_TOGGLE_ShowOverExposure1Click", &TForm1::VIEW_TOGGLE_ShowOverExposure1Click},
    {"OPTIONS_Toggle_ShowHistogram1", "ANSICHT1", "Show Histogram", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowHistogram1Click", &TForm1::OPTIONS_Toggle_ShowHistogram1Click},
    {"OPTIONS_Toggle_ShowMiniaturImage1", "ANSICHT1", "Show Miniatur Image", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowMiniaturImage1Click", &TForm1::OPTIONS_Toggle_ShowMiniaturImage1Click},
    {"VIEW_TOGGLE_ShowEmbeddedThumbnail1", "ANSICHT1", "Show Embedded Thumbnail", "", mfToggle, 0, "", "VIEW_TOGGLE_ShowEmbeddedThumbnail1Click", &TForm1::VIEW_TOGGLE_ShowEmbeddedThumbnail1Click},
    {"VIEW_TOGGLE_ShowUnderExposure1", "ANSICHT1", "Show Under Exposure Warning", "", mfHidden|mfToggle, 0, "", "VIEW_TOGGLE_ShowUnderExposure1Click", &TForm1::VIEW_TOGGLE_ShowUnderExposure1Click},
    {"LAYER_Toggle_MagnifyLayer1", "ANSICHT1", "Show Magnifier [Right-Click]", "", mfToggle, 0, "", "LAYER_Toggle_MagnifyLayer1Click", &TForm1::LAYER_Toggle_MagnifyLayer1Click},
    {"N21", "ANSICHT1", "-", "", 0, 0, "Special Operations", "", nullptr},
    {"VIEW_AbortLoadingThumbnails", "ANSICHT1", "&Abort Operation", "Ctrl+Alt+X", 0, 0, "", "VIEW_AbortLoadingThumbnailsClick", &TForm1::VIEW_AbortLoadingThumbnailsClick},
    {"VIEW_Aktualisieren1Sender", "ANSICHT1", "&Refresh", "F5", 0, 0, "", "VIEW_Aktualisieren1SenderClick", &TForm1::VIEW_Aktualisieren1SenderClick},
    {"Edit1", "MainMenu1", "&IMAGE", "", 0, 0, "", "", nullptr},
    {"N29", "Edit1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N42", "Edit1", "-", "", 0, 0, "Crop Image (Layer)", "", nullptr},
    {"LAYER_Toggle_CropLayer", "Edit1", "Crop Mode (Toggle On/Off)", "Ctrl+L", mfToggle, 0, "", "LAYER_Toggle_CropLayerClick", &TForm1::LAYER_Toggle_CropLayerClick},
    {"LAYER_SUBMENU_LayerFormatMode1", "Edit1", "Crop Layer Format", "", mfSubmenu, 0, "", "", nullptr},
    {"N28", "LAYER_SUBMENU_LayerFormatMode1", "-", "", 0, 0, "Layer Format", "", nullptr},
    {"LAYER_RADIO_FreeSize1", "LAYER_SUBMENU_LayerFormatMode1", "Free Size", "Ctrl+F6", mfChecked|mfRadio, 0, "", "LAYER_RADIO_FreeSize1Click", &TForm1::LAYER_RADIO_FreeSize1Click},
    {"LAYER_RADIO_Layer11Mode", "LAYER_SUBMENU_LayerFormatMode1", "1:1 Format", "Ctrl+F1", mfRadio, 0, "", "LAYER_RADIO_Layer11ModeClick", &TForm1::LAYER_RADIO_Layer11ModeClick},
    {"LAYER_RADIO_Layer23Mode", "LAYER_SUBMENU_LayerFormatMode1", "2:3 Format     (10x15cm)", "Ctrl+F2", mfRadio, 0, "", "LAYER_RADIO_Layer23ModeClick", &TForm1::LAYER_RADIO_Layer23ModeClick},
    {"LAYER_RADIO_Layer32Mode", "LAYER_SUBMENU_LayerFormatMode1", "3:2 Format     (15x10cm)", "Ctrl+F3", mfRadio, 0, "", "LAYER_RADIO_Layer32ModeClick", &TForm1::LAYER_RADIO_Layer32ModeClick},
    {"LAYER_RADIO_Layer1144Mode1", "LAYER_SUBMENU_LayerFormatMode1", "9:13 Format   (  9x13cm)", "Ctrl+F4", mfRadio, 0, "", "LAYER_RADIO_Layer1144Mode1Click", &TForm1::LAYER_RADIO_Layer1144Mode1Click},
    {"LAYER_RADIO_Layer1441Mode1", "LAYER_SUBMENU_LayerFormatMode1", "13:9 Format   (13x  9cm)", "Ctrl+F5", mfRadio, 0, "", "LAYER_RADIO_Layer1441Mode1Click", &TForm1::LAYER_RADIO_Layer1441Mode1Click},
    {"LAYER_CropImageByLayer", "Edit1", "Crop Image            [Double Click in Crop-Mode]", "Ctrl+I", 0, 0, "", "LAYER_CropImageByLayerClick", &TForm1::LAYER_CropImageByLayerClick},
    {"N24", "Edit1", "-", "", 0, 0, "Filter Image", "", nullptr},
    {"IMGAE_PhotoshopFilter1", "Edit1", "Photoshop Filter ", "", mfSubmenu, 0, "", "", nullptr},
    {"executePhotoshopPlugin1", "IMGAE_PhotoshopFilter1", "-", "", 0, 0, "Photoshop Plugins", "", nullptr},
    {"PLUGIN_SelectPlugin1", "IMGAE_PhotoshopFilter1", "Execute Plugin", "", mfSubmenu, 0, "", "", nullptr},
    {"PLUGIN_PROCESSPLUGIN1", "IMGAE_PhotoshopFilter1", "Execute last Selected Plugin", "Ctrl+P", 0, 0, "", "PLUGIN_PROCESSPLUGIN1Click", &TForm1::PLUGIN_PROCESSPLUGIN1Click},
    {"N11", "IMGAE_PhotoshopFilter1", "-", "", 0, 0, "Init PS-Plugins", "", nullptr},
    {"PLUGINS_LoadPlugins1", "IMGAE_PhotoshopFilter1", "Load/Refresh Plugin List", "", 0, 0, "", "PLUGINS_LoadPlugins1Click", &TForm1::PLUGINS_LoadPlugins1Click},
    {"PLUGIN_ChangePluginDirectory1", "IMGAE_PhotoshopFilter1", "Change Plugin Directory", "", 0, 0, "", "PLUGIN_ChangePluginDirectory1Click", &TForm1::PLUGIN_ChangePluginDirectory1Click},
    {"OPTIONS_Toggle_RecursiveBroseforPSPlugins1", "IMGAE_PhotoshopFilter1", "Browse Recursive", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click", &TForm1::OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click},
    {"resizemainimage1", "Edit1", "-", "", 0, 0, "Resize Image", "", nullptr},
    {"IMAGE_Resize1", "Edit1", "&Resize", "", 0, 0, "", "IMAGE_Resize1Click", nullptr},
    {"IMAGE_SUBMENU_ResizetoThumbnail1", "Edit1", "Resize to Thumbnail", "", 0, 0, "", "IMAGE_SUBMENU_ResizetoThumbnail1Click", &TForm1::IMAGE_SUBMENU_ResizetoThumbnail1Click},
    {"N23", "Edit1", "-", "", 0, 0, "Rotate Image", "", nullptr},
    {"IMAGE_RotateCCW1", "Edit1", "Rotate  - 90° (CCW)", "F2", 0, 0, "", "IMAGE_RotateCCW1Click", &TForm1::IMAGE_RotateCCW1Click},
    {"IMAGE_RotateCW1", "Edit1", "Rotate  +90°   (CW)", "F3", 0, 0, "", "IMAGE_RotateCW1Click", &TForm1::IMAGE_RotateCW1Click},
    {"IMAGE_Rotate1801", "Edit1", "Rotate  180°", "", 0, 0, "", "IMAGE_Rotate1801Click", &TForm1::IMAGE_Rotate1801Click},
    {"IMAGE_Autorotate1", "Edit1", "Rotate by &EXIF", "F4", 0, 0, "", "IMAGE_Autorotate1Click", &TForm1::IMAGE_Autorotate1Click},
    {"IMAGE_FreeRotate1", "Edit1", "Free Rotate", "Ctrl+R", 0, 0, "", "IMAGE_FreeRotate1Click", nullptr},
    {"N8", "Edit1", "-", "", 0, 0, "Flip Image", "", nullptr},
    {"IMAGE_FlipHorizontal1", "Edit1", "Flip &Horizontal", "", 0, 0, "", "IMAGE_FlipHorizontal1Click", &TForm1::IMAGE_FlipHorizontal1Click},
    {"IMAGE_FlipVertikal1", "Edit1", "Flip &Vertikal", "", 0, 0, "", "IMAGE_FlipVertikal1Click", &TForm1::IMAGE_FlipVertikal1Click},
    {"transformations1", "Edit1", "-", "", 0, 0, "Transform Image", "", nullptr},
    {"IMAGE_projectivetransform1", "Edit1", "Projective Transformation", "Ctrl+T", 0, 0, "", "IMAGE_projectivetransform1Click", nullptr},
    {"N6", "Edit1", "-", "", 0, 0, "Various Image Operations", "", nullptr},
    {"IMAGE_Invert1", "Edit1", "&Invert", "", 0, 0, "", "IMAGE_Invert1Click", &TForm1::IMAGE_Invert1Click},
    {"IMAGE_Greyscale1", "Edit1", "&Greyscale", "Ctrl+G", 0, 0, "", "IMAGE_Greyscale1Click", &TForm1::IMAGE_Greyscale1Click},
    {"IMAGE_Sepia1", "Edit1", "&Sepia", "Ctrl+E", 0, 0, "", "IMAGE_Sepia1Click", &TForm1::IMAGE_Sepia1Click},
    {"IMAGE_ColorChannel1", "Edit1", "*Color Channel", "", mfHidden, 0, "", "IMAGE_ColorChannel1Click", &TForm1::IMAGE_ColorChannel1Click},
    {"BATCH1", "MainMenu1", "&BATCH", "", 0, 0, "", "", nullptr},
    {"N30", "BATCH1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"imageoperations1", "BATCH1", "-", "", 0, 0, "Image Operations on selected Files", "", nullptr},
    {"Batch_AutorotatebyEXIF1", "BATCH1", "Auto &Rotate by EXIF", "", 0, 0, "", "Batch_AutorotatebyEXIF1Click", &TForm1::Batch_AutorotatebyEXIF1Click},
    {"BATCH_ResizeSelected1", "BATCH1", "Resize Image Files", "", 0, 0, "", "BATCH_ResizeSelected1Click", &TForm1::BATCH_ResizeSelected1Click},
    {"BATCH_FilteralSelectedFileswith1", "BATCH1", "&Filter Files with ...", "", mfSubmenu, 0, "", "", nullptr},
    {"N12", "BATCH1", "-", "", 0, 0, "Disk Operations on selected Files", "", nullptr},
    {"Batch_CopytoFolder1", "BATCH1", "Copy to &new Folder", "Ctrl+N", 0, 0, "", "Batch_CopytoFolder1Click", &TForm1::Batch_CopytoFolder1Click},
    {"BATCH_QuickCopytofixedFolder1", "BATCH1", "*Copy to fixed Folder", "", mfHidden, 0, "", "", nullptr},
    {"BATCH_QuickCopytoSubfolder1", "BATCH1", "&Copy to Subfolder", "Ctrl+C", 0, 0, "", "BATCH_QuickCopytoSubfolder1Click", &TForm1::BATCH_QuickCopytoSubfolder1Click},
    {"BATCH_MoveallSelectedtonewFolder1", "BATCH1", "&Move Selected to new Folder", "Ctrl+V", 0, 0, "", "BATCH_MoveallSelectedtonewFolder1Click", &TForm1::BATCH_MoveallSelectedtonewFolder1Click},
    {"N18", "BATCH1", "-", "", 0, 0, "File Operations on selected Files", "", nullptr},
    {"BATCH_RenameallSelectedFiles1", "BATCH1", "R&ename Selected Files", "", 0, 0, "", "BATCH_RenameallSelectedFiles1Click", &TForm1::BATCH_RenameallSelectedFiles1Click},
    {"Batch_DeleteallSelectedFiles1", "BATCH1", "&Delete Selected Files", "Del", 0, 0, "", "Batch_DeleteallSelectedFiles1Click", &TForm1::Batch_DeleteallSelectedFiles1Click},
    {"N40", "BATCH1", "-", "", 0, 0, "External Tools (JHEAD, JPEGTRAN)", "", nullptr},
    {"RotateLosslessbyEXIF1", "BATCH1", "&Lossless Auto Rotate by EXIF", "", 0, 0, "", "RotateLosslessbyEXIF1Click", &TForm1::RotateLosslessbyEXIF1Click},
    {"Layer1", "MainMenu1", "&LAYER", "", mfHidden, 0, "", "", nullptr},
    {"N31", "Layer1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"togglelayers1", "Layer1", "-", "", 0, 0, "Toggle Layers", "", nullptr},
    {"LAYER_Toggle_ZoomLayer1", "Layer1", "Zoom Layer", "", mfToggle, 0, "", "LAYER_Toggle_ZoomLayer1Click", &TForm1::LAYER_Toggle_ZoomLayer1Click},
    {"N7", "Layer1", "-", "", 0, 0, "Layer Options", "", nullptr},
    {"LAYER_Toggle_DragLayer1", "Layer1", "Drag Layer Mode", "Ctrl+M", mfToggle, 0, "", "LAYER_Toggle_DragLayer1Click", &TForm1::LAYER_Toggle_DragLayer1Click},
    {"N10", "Layer1", "-", "", 0, 0, "Image Operations", "", nullptr},
    {"LAYER_ZoomImagebyLayer1", "Layer1", "Zoom Image           [Double Click in Zoom-Mode]", "", 0, 0, "", "LAYER_ZoomImagebyLayer1Click", &TForm1::LAYER_ZoomImagebyLayer1Click},
    {"N16", "Layer1", "-", "", 0, 0, "Layer Operations", "", nullptr},
    {"LAYER_MaximizeLayer1", "Layer1", "Maximize Layer", "", 0, 0, "", "LAYER_MaximizeLayer1Click", &TForm1::LAYER_MaximizeLayer1Click},
    {"LAYER_ResetLayerSize1", "Layer1", "Reset Layer Size", "", 0, 0, "", "LAYER_ResetLayerSize1Click", &TForm1::LAYER_ResetLayerSize1Click},
    {"EXIFIPTC1", "MainMenu1", "EXIF/IPTC", "", 0, 0, "", "", nullptr},
    {"N32", "EXIFIPTC1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"EXIF1", "EXIFIPTC1", "-", "", 0, 0, "EXIF", "", nullptr},
    {"EXIF_RemoveEmbeddedThumbnail1", "EXIFIPTC1", "Remove Embedded Thumbnail", "", 0, 0, "", "EXIF_RemoveEmbeddedThumbnail1Click", &TForm1::EXIF_RemoveEmbeddedThumbnail1Click},
    {"EXIF_RemoveEXIFIPTCStructure1", "EXIFIPTC1", "*Remove EXIF/IPTC Structure", "", mfHidden, 0, "", "", nullptr},
    {"N5", "EXIFIPTC1", "-", "", 0, 0, "IPTC", "", nullptr},
    {"EXIF_EditIPTCData1", "EXIFIPTC1", "View IPTC Data", "", 0, 0, "", "EXIF_EditIPTCData1Click", &TForm1::EXIF_EditIPTCData1Click},
    {"EXIF_ViewEXIFDump1", "EXIFIPTC1", "View EXIF Dump", "", 0, 0, "", "EXIF_ViewEXIFDump1Click", &TForm1::EXIF_ViewEXIFDump1Click},
    {"EXIF_ViewEditCommentSegment1", "EXIFIPTC1", "*View/Edit Comment Segment", "", mfHidden, 0, "", "", nullptr},
    {"EXTRA1", "MainMenu1", "E&XTRAS", "", 0, 0, "", "", nullptr},
    {"N33", "EXTRA1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N19", "EXTRA1", "-", "", 0, 0, "Create Contactsheets", "", nullptr},
    {"EXTRAS_CreateContactsheet1", "EXTRA1", "Create Contactsheet Normal Quality", "F10", 0, 0, "", "EXTRAS_CreateContactsheet1Click", &TForm1::EXTRAS_CreateContactsheet1Click},
    {"EXTRAS_Create_ContactsheetHighQuality1", "EXTRA1", "Create Contactsheet High Quality", "", 0, 0, "", "EXTRAS_Create_ContactsheetHighQuality1Click", &TForm1::EXTRAS_Create_ContactsheetHighQuality1Click},
    {"EXTRAS_CreateContactsheetVeryHighQuality1", "EXTRA1", "Create Contactsheet Very High Quality", "", 0, 0, "", "EXTRAS_CreateContactsheetVeryHighQuality1Click", &TForm1::EXTRAS_CreateContactsheetVeryHighQuality1Click},
    {"N15", "EXTRA1", "-", "", 0, 0, "Various Extras", "", nullptr},
    {"EXTRA_Screenshot1", "EXTRA1", "&Screenshot", "F11", 0, 0, "", "EXTRA_Screenshot1Click", &TForm1::EXTRA_Screenshot1Click},
    {"EXTRAS_ScannerTwain1", "EXTRA1", "*Scan (Twain)", "", mfHidden, 0, "", "", nullptr},
    {"SelectScannerTwain1", "EXTRA1", "*Select Scanner (Twain)", "", mfHidden, 0, "", "", nullptr},
    {"N17", "EXTRA1", "-", "", 0, 0, "Start External Applications", "", nullptr},
    {"EXTERNAL_Extern1", "EXTRA1", "&1 Extern", "", 0, 0, "", "EXTERNAL_Extern1Click", &TForm1::EXTERNAL_Extern1Click},
    {"EXTERNAL_Extern2", "EXTRA1", "&2 Extern", "", 0, 0, "", "EXTERNAL_Extern2Click", &TForm1::EXTERNAL_Extern2Click},
    {"EXTERNAL_Extern3", "EXTRA1", "&3 Extern", "", 0, 0, "", "EXTERNAL_Extern3Click", &TForm1::EXTERNAL_Extern3Click},
    {"EXTERNAL_Extern4", "EXTRA1", "&4 Extern", "", 0, 0, "", "EXTERNAL_Extern4Click", &TForm1::EXTERNAL_Extern4Click},
    {"EXTERNAL_Extern5", "EXTRA1", "&5 Extern", "", 0, 0, "", "EXTERNAL_Extern5Click", &TForm1::EXTERNAL_Extern5Click},
    {"Options1", "MainMenu1", "&OPTIONS", "", 0, 0, "", "", nullptr},
    {"N34", "Options1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"safetywarnings1", "Options1", "-", "", 0, 0, "Safety Warnings", "", nullptr},
    {"OPTIONS_Toggle_AutoSaveImageBeforeLoad1", "Options1", "Auto Save Image Before Load New", "", mfToggle, 0, "", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click", &TForm1::OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click},
    {"OPTIONS_Toggle_OverwriteExistingFileWarning1", "Options1", "Show \"Overwrite Existing File\" Warning", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_OverwriteExistingFileWarning1Click", &TForm1::OPTIONS_Toggle_OverwriteExistingFileWarning1Click},
    {"OPTIONS_Toggle_ChangesnotSavedWarning1", "Options1", "Show \"Changes not Saved\" Warning", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_ChangesnotSavedWarning1Click", &TForm1::OPTIONS_Toggle_ChangesnotSavedWarning1Click},
    {"OPTIONS_Toggle_AutoRenameExistingFiles1", "Options1", "Auto-Rename Existing Files", "", mfToggle, 0, "", "OPTIONS_Toggle_AutoRenameExistingFiles1Click", &TForm1::OPTIONS_Toggle_AutoRenameExistingFiles1Click},
    {"N14", "Options1", "-", "", 0, 0, "Main Image Options", "", nullptr},
    {"OPTIONS_SUB_ImageViewMode1", "Options1", "Dafault Image View Mode ...", "", mfSubmenu, 0, "", "", nullptr},
    {"OPTIONS_SUB_RADIO_FitToScreen1", "OPTIONS_SUB_ImageViewMode1", "Fit To Screen", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_FitToScreen1Click", &TForm1::OPTIONS_SUB_RADIO_FitToScreen1Click},
    {"OPTIONS_SUB_RADIO_OriginalSize1", "OPTIONS_SUB_ImageViewMode1", "Original Size", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_OriginalSize1Click", &TForm1::OPTIONS_SUB_RADIO_OriginalSize1Click},
    {"OPTIONS_Toggle_InterpolateImage1", "Options1", "Interpolate Image (very Slow)", "", mfToggle, 0, "", "OPTIONS_Toggle_InterpolateImage1Click", &TForm1::OPTIONS_Toggle_InterpolateImage1Click},
    {"OPTIONS_Toggle_ShowImageScrollbars1", "Options1", "Show Image Scrollbars", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowImageScrollbars1Click", &TForm1::OPTIONS_Toggle_ShowImageScrollbars1Click},
    {"imagequalitysettings1", "Options1", "-", "", 0, 0, "Image Quality Settings", "", nullptr},
    {"OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1", "Options1", "Toggle Jpeg Loading Quality", "Ctrl+J", 0, 0, "", "OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click", &TForm1::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click},
    {"OPTIONS_SET_SetJPEGSavingQuality1", "Options1", "Set JPEG Saving &Quality", "", 0, 0, "", "OPTIONS_SET_SetJPEGSavingQuality1Click", nullptr},
    {"N3", "Options1", "-", "", 0, 0, "Filelist/Thumbnail Options", "", nullptr},
    {"OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1", "Options1", "Create Contactsheet at Directory Change", "", mfToggle, 0, "", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click", &TForm1::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click},
    {"OPTIONS_Toggle_ShowThumbnailsImages1", "Options1", "Show Thumbnail Images in Filelist", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowThumbnailsImages1Click", &TForm1::OPTIONS_Toggle_ShowThumbnailsImages1Click},
    {"OPTIONS_TOGGLE_ShowThumbnailsFilenames1", "Options1", "Show Thumbnail Filenames in Image", "", mfToggle, 0, "", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click", &TForm1::OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click},
    {"OPTIONS_Toggle_ShowHelpInfoinThumbview1", "Options1", "Show Thumbnail Information", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowHelpInfoinThumbview1Click", &TForm1::OPTIONS_Toggle_ShowHelpInfoinThumbview1Click},
    {"OPTIONS_Toggle_ThumbSheetView1", "Options1", "*Show Thumbnails in Contactsheet View", "", mfChecked|mfHidden|mfToggle, 0, "", "OPTIONS_Toggle_ThumbSheetView1Click", &TForm1::OPTIONS_Toggle_ThumbSheetView1Click},
    {"OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1", "Options1", "*Increase  Thumbnail-Size (contactsheet mode only)", "", mfHidden, 0, "", "OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click", &TForm1::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click},
    {"OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1", "Options1", "*Decrease Thumbnail-Size (contactsheet mode only)", "", mfHidden, 0, "", "OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click", &TForm1::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click},
    {"OPTIONS_SUBMENU_SortFilesby1", "Options1", "Sort Files ...", "", mfSubmenu, 0, "", "", nullptr},
    {"OPTIONS_SUB_RADIO_none1", "OPTIONS_SUBMENU_SortFilesby1", "None", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_none1Click", nullptr},
    {"OPTIONS_SUB_RADIO_byName1", "OPTIONS_SUBMENU_SortFilesby1", "by Name", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_byName1Click", nullptr},
    {"OPTIONS_SUB_RADIO_bySize1", "OPTIONS_SUBMENU_SortFilesby1", "by Size", "", mfRadio|mfHidden, 0, "", "OPTIONS_SUB_RADIO_bySize1Click", nullptr},
    {"OPTIONS_SUB_RADIO_byDate1", "OPTIONS_SUBMENU_SortFilesby1", "by Date", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_byDate1Click", nullptr},
    {"OPTIONS_SUBMENU_SortFileOrder1", "Options1", "Sort File Order ...", "", mfSubmenu, 0, "", "", nullptr},
    {"OPTIONS_SUB_RADIO_Ascending1", "OPTIONS_SUBMENU_SortFileOrder1", "Ascending", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_Ascending1Click", nullptr},
    {"OPTIONS_SUB_RADIO_Descending1", "OPTIONS_SUBMENU_SortFileOrder1", "Descending", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_Descending1Click", nullptr},
    {"N43", "Options1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"N41", "Options1", "-", "", 0, 0, "Extra Options", "", nullptr},
    {"OPTIONS_TOGGLE_ShowFilenamesinContactsheet1", "Options1", "Show Filenames in Contactsheet", "", mfToggle, 0, "", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click", &TForm1::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click},
    {"OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1", "Options1", "Highlight Cutting Area in Crop-Mode", "", mfToggle, 0, "", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click", &TForm1::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click},
    {"options2", "Options1", "-", "", 0, 0, "Effect Settings/Options", "", nullptr},
    {"OPTIONS_SETTINGS_MagnifierSettings1", "Options1", "Magnifier Settings", "", 0, 0, "", "OPTIONS_SETTINGS_MagnifierSettings1Click", &TForm1::OPTIONS_SETTINGS_MagnifierSettings1Click},
    {"bv", "Options1", "Resize to Thumbnail Settings", "", 0, 0, "", "bvClick", &TForm1::bvClick},
    {"OPTIONS_SETTINGS_SepiaEffectSettings1", "Options1", "Sepia Effect Settings", "", 0, 0, "", "OPTIONS_SETTINGS_SepiaEffectSettings1Click", &TForm1::OPTIONS_SETTINGS_SepiaEffectSettings1Click},
    {"OPTIONS_SETTINGS_ExternalApplicationsSettings1", "Options1", "External Applications Settings", "", 0, 0, "", "OPTIONS_SETTINGS_ExternalApplicationsSettings1Click", &TForm1::OPTIONS_SETTINGS_ExternalApplicationsSettings1Click},
    {"OPTIONS_SETTINGS_ColorSettings1", "Options1", "Color Settings", "", 0, 0, "", "OPTIONS_SETTINGS_ColorSettings1Click", &TForm1::OPTIONS_SETTINGS_ColorSettings1Click},
    {"N9", "Options1", "-", "", 0, 0, "Init File", "", nullptr},
    {"OPTIONS_RegisterPixtalumeforJPEG1", "Options1", "*Register Pixtalume  for JPEG", "", mfHidden, 0, "", "OPTIONS_RegisterPixtalumeforJPEG1Click", &TForm1::OPTIONS_RegisterPixtalumeforJPEG1Click},
    {"OPTIONS_UnRegisterPixtalumeforJPEG1", "Options1", "*UnRegister Pixtalume for JPEG", "", mfHidden, 0, "", "OPTIONS_UnRegisterPixtalumeforJPEG1Click", &TForm1::OPTIONS_UnRegisterPixtalumeforJPEG1Click},
    {"OPTIONS_ResetallValues1", "Options1", "Reset all Settings", "Ctrl+Alt+R", 0, 0, "", "OPTIONS_ResetallValues1Click", &TForm1::OPTIONS_ResetallValues1Click},
    {"OPTIONS_LoadallSettings1", "Options1", "Load  all Settings", "", 0, 0, "", "OPTIONS_LoadallSettings1Click", &TForm1::OPTIONS_LoadallSettings1Click},
    {"OPTIONS_SaveallSettings1", "Options1", "Save  all Settings", "", 0, 0, "", "OPTIONS_SaveallSettings1Click", &TForm1::OPTIONS_SaveallSettings1Click},
    {"OPTIONS_TOGGLE_AutoSaveSettings1", "Options1", "Auto Save Settings", "", mfToggle, 0, "", "OPTIONS_TOGGLE_AutoSaveSettings1Click", &TForm1::OPTIONS_TOGGLE_AutoSaveSettings1Click},
    {"WINDOW1", "MainMenu1", "&WINDOW", "", 0, 0, "", "", nullptr},
    {"N38", "WINDOW1", " ", "", mfDisabled, 0, "", "", nullptr},
    {"window_radio_Maximize1", "WINDOW1", "*&Maximize", "", mfRadio|mfHidden, 0, "", "WINDOW_Radio_Maximize1Click", &TForm1::WINDOW_Radio_Maximize1Click},
    {"Window_radio_Normal1", "WINDOW1", "*&Normal", "", mfRadio|mfHidden, 0, "", "Window_radio_Normal1Click", &TForm1::Window_radio_Normal1Click},
    {"WINDOW_Toggle_ScreenMode1", "WINDOW1", "&Toggle Fullscreen Mode", "F12", mfHidden|mfDisabled|mfToggle, 0, "", "WINDOW_Toggle_ScreenMode1Click", &TForm1::WINDOW_Toggle_ScreenMode1Click},
    {"Window_Set_MaximizeMode", "WINDOW1", "*Set Maximize Mode", "", mfHidden|mfSubmenu, 0, "", "", nullptr},
    {"WINDOW_MAXMODE_RADIO_NormalMaximize1", "Window_Set_MaximizeMode", "Normal Maximize", "", mfChecked|mfRadio, 12, "", "WINDOW_MAXMODE_RADIO_NormalMaximize1Click", &TForm1::WINDOW_MAXMODE_RADIO_NormalMaximize1Click},
    {"WINDOW_MAXMODE_RADIO_WithoutFrames1", "Window_Set_MaximizeMode", "FullScreen", "", mfRadio, 12, "", "WINDOW_MAXMODE_RADIO_WithoutFrames1Click", &TForm1::WINDOW_MAXMODE_RADIO_WithoutFrames1Click},
    {"N1", "WINDOW1", "-", "", 0, 0, "Tool Windows", "", nullptr},
    {"window_toggle_ViewThumbnailsBar1", "WINDOW1", "View File Listbox", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewThumbnailsBar1Click", &TForm1::window_toggle_ViewThumbnailsBar1Click},
    {"window_toggle_ViewInfoField2", "WINDOW1", "View EXIF Information Field", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewInfoField2Click", &TForm1::window_toggle_ViewInfoField2Click},
    {"window_Toggle_ViewMemoField1", "WINDOW1", "View Memo Field", "", mfChecked|mfToggle, 0, "", "window_Toggle_ViewMemoField1Click", &TForm1::window_Toggle_ViewMemoField1Click},
    {"window_Toggle_ShowDirectroySelectBox1", "WINDOW1", "View Directroy Select Box", "", mfChecked|mfToggle, 0, "", "window_Toggle_ShowDirectroySelectBox1Click", &TForm1::window_Toggle_ShowDirectroySelectBox1Click},
    {"window_toggle_ViewToolBar1", "WINDOW1", "View Tool Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewToolBar1Click", &TForm1::window_toggle_ViewToolBar1Click},
    {"window_toggle_ViewTitleBar1", "WINDOW1", "View Title Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewTitleBar1Click", &TForm1::window_toggle_ViewTitleBar1Click},
    {"window_toggle_ViewStatusBar3", "WINDOW1", "View Status Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewStatusBar3Click", &TForm1::window_toggle_ViewStatusBar3Click},
    {"toolimages1", "WINDOW1", "-", "", 0, 0, "Tool Images Docking", "", nullptr},
    {"OPTIONS_TOGGLE_DockHistogramtoExifInfoField1", "WINDOW1", "Dock Histogram to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click", &TForm1::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click},
    {"OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1", "WINDOW1", "Dock Miniatur Image to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click", &TForm1::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click},
    {"OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1", "WINDOW1", "Dock Thumbnail Image to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click", &TForm1::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click},
    {"N22", "WINDOW1", "-", "", 0, 0, "Autohide Tool Windows", "", nullptr},
    {"OPTIONS_Toggle_AutohideThumbnails1", "WINDOW1", "Autohide File Listbox", "", mfToggle, 0, "", "OPTIONS_Toggle_AutohideThumbnails1Click", &TForm1::OPTIONS_Toggle_AutohideThumbnails1Click},
    {"OPTIONS_Toggle_AutohideMainimageInfo", "WINDOW1", "Autohide EXIF Information Field", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_AutohideMainimageInfoClick", &TForm1::OPTIONS_Toggle_AutohideMainimageInfoClick},
    {"OPTIONS_Toggle_AutohideMemoField1", "WINDOW1", "Autohide Memo Field", "", mfToggle, 0, "", "OPTIONS_Toggle_AutohideMemoField1Click", &TForm1::OPTIONS_Toggle_AutohideMemoField1Click},
    {"OPTIONS_Toggle_AutohideToolbar1", "WINDOW1", "Autohide Toolbar", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_AutohideToolbar1Click", &TForm1::OPTIONS_Toggle_AutohideToolbar1Click},
    {"ABOUT1", "MainMenu1", "&ABOUT", "", 0, 0, "", "ABOUT1Click", &TForm1::ABOUT1Click},
    {"HOMEPAGE1", "MainMenu1", "HOMEPAGE", "", mfHidden, 0, "", "", nullptr},
    {"createpictures1", "HOMEPAGE1", "create pictures", "", 0, 0, "", "createpictures1Click", &TForm1::createpictures1Click},
    {"createindex1", "HOMEPAGE1", "create main index", "", 0, 0, "", "createindex1Click", &TForm1::createindex1Click},
    {"createsubindex1", "HOMEPAGE1", "create sub index", "", 0, 0, "", "createsubindex1Click", &TForm1::createsubindex1Click},
};
const size_t MenuTableSize = sizeof MenuTable / sizeof MenuTable[0];

const TToolButtonRow ToolButtonTable[] = {
    {"SpeedButton1", 0, 9, "FILE_SelectFolder"},
    {"SpeedButton2", 24, 2, "FILE_OpenImage1"},
    {"SpeedButton3", 48, 99, "FILE_SaveImageAs1"},
    {"SpeedButton4", 72, 6, "FILE_SetJPEGQuality1"},
    {"SpeedButton11", 95, 115, "OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1"},
    {"SpeedButton7", 119, 112, "EXTRAS_CreateContactsheet1"},
    {"SpeedButton10", 142, 7, "IMAGE_Autorotate1"},
    {"SpeedButton9", 166, 105, "IMAGE_RotateCCW1"},
    {"SpeedButton8", 190, 103, "IMAGE_RotateCW1"},
    {"SpeedButton5", 214, 98, "VIEW_PreviousImage1"},
    {"SpeedButton6", 237, 97, "VIEW_NextImage1"},
};
const size_t ToolButtonTableSize = sizeof ToolButtonTable / sizeof ToolButtonTable[0];

// ---- TMenuItem ----

void TMenuItem::SetCaption(const std::string& Value)
{
    FCaption = Value;
    SyncAction();
}

void TMenuItem::SetChecked(bool Value)
{
    FChecked = Value;
    if (Value && RadioItem && Parent)
        for (TMenuItem* sibling : Parent->Items)
            if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex && sibling->FChecked) {
                sibling->FChecked = false;
                sibling->SyncAction();
            }
    SyncAction();
}

void TMenuItem::SetEnabled(bool Value)
{
    FEnabled = Value;
    SyncAction();
}

void TMenuItem::SetVisible(bool Value)
{
    FVisible = Value;
    SyncAction();
}

void TMenuItem::SetImageIndex(int Value)
{
    FImageIndex = Value;
    SyncAction();
}

void TMenuItem::Click()
{
    if (!FEnabled)
        return;
    if (OnClick)
        OnClick(this);
}

void TMenuItem::Add(TMenuItem* Entry, const std::function<void(TMenuItem*)>& Chosen)
{
    if (!Entry || !FMenu)
        return;
    Entry->Parent = this;
    Items.push_back(Entry);
    QAction* action = FMenu->addAction(ToQString(Entry->FCaption));
    action->setObjectName(ToQString(Entry->Name()));
    if (Entry->RadioItem) {
        // Only the radio look: the items keep the mark themselves, as the described ones do.
        action->setCheckable(true);
        if (!FEntryGroup) {
            FEntryGroup = new QActionGroup(FMenu);
            FEntryGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        FEntryGroup->addAction(action);
    }
    Entry->FAction = action;
    QObject::connect(action, &QAction::triggered, action, [this, Entry, Chosen] {
        for (TMenuItem* sibling : Items)
            sibling->SyncAction();
        if (Chosen)
            Chosen(Entry);
    });
    Entry->SyncAction();
}

void TMenuItem::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    TMenuItem* entry = Items[static_cast<size_t>(Index)];
    Items.erase(Items.begin() + Index);
    if (entry->FAction)
        delete entry->FAction.data();
    delete entry;
}

void TMenuItem::SyncAction()
{
    if (!FAction)
        return;
    const QSignalBlocker block(FAction.data());
    FAction->setText(ToQString(IsSeparator() ? FHint : FCaption));
    // The skin shows a separator's hint as its caption and draws pictures by image index.
    if (IsSeparator())
        FAction->setStatusTip(ToQString(FHint));
    SetMenuItemImageIndex(FAction, FImageIndex);
    if (FAction->isCheckable())
        FAction->setChecked(FChecked);
    FAction->setVisible(FVisible);
    FAction->setEnabled(FEnabled);
    if (FImageIndex >= 0)
        FAction->setIcon(TImageList::Icon(FImageIndex));
}

// ---- Builder ----

class TMenuBuilder {
public:
    static void Build(TForm1& Form, QMenuBar* Bar, std::map<std::string, TMenuItem*>& Items,
                      std::vector<TMenuItem*>& Order);
};

void TMenuBuilder::Build(TForm1& Form, QMenuBar* Bar, std::map<std::string, TMenuItem*>& Items,
                         std::vector<TMenuItem*>& Order)
{
    std::map<std::string, bool> hasChildren;
    for (size_t i = 0; i < MenuTableSize; ++i)
        hasChildren[MenuTable[i].Parent] = true;
    std::map<std::pair<TMenuItem*, int>, QActionGroup*> groups;

    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& row = MenuTable[i];
        auto* item = new TMenuItem(&Form);
        item->SetName(row.Name);
        item->FCaption = row.Caption;
        item->FHint = row.Hint;
        item->FShortCut = row.ShortCut;
        item->FChecked = (row.Flags & mfChecked) != 0;
        item->FEnabled = (row.Flags & mfDisabled) == 0;
        item->FVisible = (row.Flags & mfHidden) == 0;
        item->RadioItem = (row.Flags & mfRadio) != 0;
        item->GroupIndex = row.GroupIndex;
        const bool topLevel = std::string(row.Parent) == "MainMenu1";
        if (!topLevel) {
            item->Parent = Items.at(row.Parent);
            item->Parent->Items.push_back(item);
        }
        const bool dropDown = hasChildren.count(row.Name) || (row.Flags & mfSubmenu);
        QMenu* parentMenu = topLevel ? nullptr : item->Parent->FMenu.data();
        QAction* action = nullptr;
        if (dropDown) {
            // Drop-downs of the skinned main menu are owner-drawn too.
            QMenu* menu = TOwnerDrawMenuBar::NewDropDown(ToQString(row.Caption), topLevel ? static_cast<QWidget*>(Bar) : parentMenu);
            if (topLevel)
                Bar->addMenu(menu);
            else
                parentMenu->addMenu(menu);
            menu->setObjectName(row.Name);
            menu->setSeparatorsCollapsible(false);
            menu->setToolTipsVisible(true);
            item->FMenu = menu;
            action = menu->menuAction();
        } else if (item->IsSeparator()) {
            action = new QAction(parentMenu);
            action->setSeparator(true);
            parentMenu->addAction(action);
        } else {
            action = topLevel ? Bar->addAction(ToQString(row.Caption)) : parentMenu->addAction(ToQString(row.Caption));
            if (row.ShortCut[0]) {
                action->setShortcut(QKeySequence(QString::fromLatin1(row.ShortCut)));
                // The window holds the action too, so its shortcut works while its menu is hidden
                // (the layer menu's items are reached only through their keys).
                Form.addAction(action);
            }
            if (row.Flags & (mfToggle | mfRadio | mfChecked))
                action->setCheckable(true);
            if (item->RadioItem) {
                QActionGroup*& g = groups[{item->Parent, item->GroupIndex}];
                if (!g) {
                    // Only the radio look: which item holds the mark is the items' own business.
                    g = new QActionGroup(parentMenu);
                    g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                g->addAction(action);
                item->FGroup = g;
            }
            QObject::connect(action, &QAction::triggered, &Form, [&Form, item] {
                // The action flipped itself; the mark belongs to the item and its command.
                if (item->Parent)
                    for (TMenuItem* sibling : item->Parent->Items)
                        sibling->SyncAction();
                item->SyncAction();
                Form.UserCommandFromMenu(item);
            });
        }
        action->setObjectName(row.Name);
        item->FAction = action;
        if (row.Handler) {
            const TFormHandler h = row.Handler;
            item->OnClick = [&Form, h](TObject* Sender) { (Form.*h)(Sender); };
        } else if (row.Flags & mfToggle) {
            item->OnClick = [item](TObject*) { item->SetChecked(!item->Checked()); };
        } else if (row.Flags & mfRadio) {
            item->OnClick = [item](TObject*) { item->SetChecked(true); };
        }
        item->SyncAction();
        Items[row.Name] = item;
        Order.push_back(item);
    }
}

void TForm1::BuildMenu()
{
    TSkBarMainMenu* skin = CreateMainMenu1(this);
    MainMenu1 = skin->MenuBar();
    setMenuBar(MainMenu1);
    MainMenu1->setObjectName("MainMenu1");
    Register("MainMenu1", MainMenu1);
    TMenuBuilder::Build(*this, MainMenu1, FItems, FMenuOrder);
    for (TMenuItem* item : FMenuOrder)
        Register(item->Name(), item->Action());
    BindDialogCommands();
    BindBatchCommands();
    // The description has been read: the skin hooks every item now present.
    skin->Loaded();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addAction("Copy to ...");
    PopupMenu1->addAction("Move to ...");
    PopupMenu1->addAction("----------------")->setEnabled(false);
    PopupMenu1->addAction("Delete");
    PopupMenu1->addAction("Rename");
    Register("PopupMenu1", PopupMenu1);
}

void TForm1::BuildToolButtons()
{
    for (size_t i = 0; i < ToolButtonTableSize; ++i) {
        const TToolButtonRow& row = ToolButtonTable[i];
        auto* b = new TSpeedButton(Panel10);
        b->setObjectName(row.Name);
        b->setGeometry(row.Left, 0, 23, 20);
        b->SetGlyph(row.ImageIndex);
        const std::string itemName = row.ItemName;
        QObject::connect(b, &QToolButton::clicked, this, [this, itemName] { SpeedButtonClick(itemName); });
        if (const TMenuItem* item = FindItem(itemName))
            b->setToolTip(ToQString(item->Caption()).remove('&'));
        Register(row.Name, b);
    }
    SpeedButton1 = Component<TSpeedButton>("SpeedButton1");
    SpeedButton2 = Component<TSpeedButton>("SpeedButton2");
    SpeedButton3 = Component<TSpeedButton>("SpeedButton3");
    SpeedButton4 = Component<TSpeedButton>("SpeedButton4");
    SpeedButton5 = Component<TSpeedButton>("SpeedButton5");
    SpeedButton6 = Component<TSpeedButton>("SpeedButton6");
    SpeedButton7 = Component<TSpeedButton>("SpeedButton7");
    SpeedButton8 = Component<TSpeedButton>("SpeedButton8");
    SpeedButton9 = Component<TSpeedButton>("SpeedButton9");
    SpeedButton10 = Component<TSpeedButton>("SpeedButton10");
    SpeedButton11 = Component<TSpeedButton>("SpeedButton11");
}

TMenuItem* TForm1::FindItem(const std::string& Name) const
{
    const auto it = FItems.find(Name);
    return it == FItems.end() ? nullptr : it->second;
}

TMenuItem& TForm1::Item(const std::string& Name) const
{
    TMenuItem* item = FindItem(Name);
    if (!item)
        throw EAssertionFailed("No menu item " + Name);
    return *item;
}

void TForm1::Click(const std::string& Name) { Item(Name).Click(); }

bool TForm1::Marked(const std::string& Name) const { return Item(Name).Checked(); }

bool TForm1::FlipMark(const std::string& Name)
{
    TMenuItem& item = Item(Name);
    item.SetChecked(!item.Checked());
    return item.Checked();
}

void TForm1::UserCommandFromMenu(TMenuItem* Item) { UserCommand(Item); }

void TForm1::UserCommand(TMenuItem* Item)
{
    // While a command, a dialog or a question runs, the window takes no commands of the user: keys,
    // timers and queued events still arrive while it pumps, and must not start a second command.
    if (Item)
        RunCommand([Item] { Item->Click(); });
}

void TForm1::SpeedButtonClick(const std::string& ItemName) { UserCommand(FindItem(ItemName)); }

// ---- File-list selection ----

void TForm1::EDIT_SelectAll1Click(TObject*)
{
    if (ListBox1->isEnabledTo(this) && ListBox1->count() > 0)
        ListBox1->selectAll();
}

void TForm1::EDIT_DeselectAll1Click(TObject*)
{
    if (ListBox1->isEnabledTo(this) && ListBox1->count() > 0)
        ListBox1->clearSelection();
}

void TForm1::EDIT_SelectOne1Click(TObject*)
{
    const int i = ListBox1->currentRow();
    if (ListBox1->isEnabledTo(this) && i >= 0 && i < ListBox1->count())
        ListBox1->item(i)->setSelected(true);
}

void TForm1::EDIT_DeselectOne1Click(TObject*)
{
    const int i = ListBox1->currentRow();
    if (ListBox1->isEnabledTo(this) && i >= 0 && i < ListBox1->count())
        ListBox1->item(i)->setSelected(false);
}

// ---- Window menu ----

void TForm1::Window_radio_Normal1Click(TObject*)
{
    Item("Window_radio_Normal1").SetChecked(true);
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

void TForm1::WINDOW_Radio_Maximize1Click(TObject*)
{
    Item("window_radio_Maximize1").SetChecked(true);
    const bool withoutFrames =
        !Marked("WINDOW_MAXMODE_RADIO_NormalMaximize1") && Marked("WINDOW_MAXMODE_RADIO_WithoutFrames1");
    if (withoutFrames) {
        FullScreenArrangement();
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    } else {
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    }
}

void TForm1::WINDOW_MAXMODE_RADIO_NormalMaximize1Click(TObject*)
{
    Item("WINDOW_MAXMODE_RADIO_NormalMaximize1").SetChecked(true);
}

void TForm1::WINDOW_MAXMODE_RADIO_WithoutFrames1Click(TObject*)
{
    Item("WINDOW_MAXMODE_RADIO_WithoutFrames1").SetChecked(true);
}

void TForm1::FullScreenArrangement()
{
    for (const char* name : {"window_toggle_ViewTitleBar1", "window_toggle_ViewToolBar1", "window_Toggle_ViewMemoField1",
                             "window_toggle_ViewStatusBar3"})
        if (Marked(name))
            Click(name);
    for (const char* name : {"OPTIONS_Toggle_AutohideThumbnails1", "OPTIONS_Toggle_AutohideToolbar1",
                             "OPTIONS_Toggle_AutohideMemoField1", "OPTIONS_Toggle_AutohideMainimageInfo"})
        if (!Marked(name))
            Click(name);
}

void TForm1::WINDOW_Toggle_ScreenMode1Click(TObject*)
{
    if (FlipMark("WINDOW_Toggle_ScreenMode1")) {
        FullScreenArrangement();
    } else {
        SetFrameless(false);
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    }
}

void TForm1::SetFrameless(bool Frameless)
{
    if (windowFlags().testFlag(Qt::FramelessWindowHint) == Frameless)
        return;
    const bool wasVisible = isVisible();
    // Changing the frame recreates the native window, which hides it.
    setWindowFlag(Qt::FramelessWindowHint, Frameless);
    if (wasVisible)
        show();
}

void TForm1::window_toggle_ViewTitleBar1Click(TObject*)
{
    SetFrameless(!FlipMark("window_toggle_ViewTitleBar1"));
}

void TForm1::window_toggle_ViewStatusBar3Click(TObject*)
{
    Panel1->setVisible(FlipMark("window_toggle_ViewStatusBar3"));
}

void TForm1::window_Toggle_ViewMemoField1Click(TObject*)
{
    ShowMemoPanel(FlipMark("window_Toggle_ViewMemoField1"));
}

void TForm1::window_toggle_ViewThumbnailsBar1Click(TObject*)
{
    ShowFileListPanel(FlipMark("window_toggle_ViewThumbnailsBar1"));
}

void TForm1::window_toggle_ViewToolBar1Click(TObject*)
{
    Panel3->setVisible(FlipMark("window_toggle_ViewToolBar1"));
}

void TForm1::window_toggle_ViewInfoField2Click(TObject*)
{
    Label1->setVisible(FlipMark("window_toggle_ViewInfoField2"));
}

void TForm1::OPTIONS_Toggle_AutohideMainimageInfoClick(TObject*)
{
    FlipMark("OPTIONS_Toggle_AutohideMainimageInfo");
    Label1->setVisible(Marked("window_toggle_ViewInfoField2"));
}

void TForm1::OPTIONS_Toggle_AutohideToolbar1Click(TObject*)
{
    FlipMark("OPTIONS_Toggle_AutohideToolbar1");
    Panel3->setVisible(Marked("window_toggle_ViewToolBar1"));
}

void TForm1::OPTIONS_Toggle_AutohideMemoField1Click(TObject*)
{
    FlipMark("OPTIONS_Toggle_AutohideMemoField1");
    ShowMemoPanel(Marked("window_Toggle_ViewMemoField1"));
}

void TForm1::OPTIONS_Toggle_AutohideThumbnails1Click(TObject*)
{
    FlipMark("OPTIONS_Toggle_AutohideThumbnails1");
    ShowFileListPanel(Marked("window_toggle_ViewThumbnailsBar1"));
}

void TForm1::OPTIONS_Toggle_ThumbSheetView1Click(TObject*)
{
    FlipMark("OPTIONS_Toggle_ThumbSheetView1");
    RefreshFileList(false);
}

void TForm1::VIEW_AbortLoadingThumbnailsClick(TObject*) { AbortRequested = true; }
