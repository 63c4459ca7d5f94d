// The main window's description as data: the rows of the main menu and of the tool bar buttons.
#pragma once

#include <cstddef>
#include <iosfwd>

// Only declared here: the header's own expansions of PIXTA_MENU_ROWS (TMenuId and MenuIdCount)
// drop every argument after the name, so the &TForm1:: handler arguments are never expanded in
// this header. Any expansion that keeps the Handler argument needs TForm1 complete at that point,
// because taking the address of a member needs the class definition.
class TForm1;
// Handlers only take a TObject pointer as their Sender, so a declaration is enough.
class TObject;

// Each flag is its own bit, and a row combines them with |. Example:
// OPTIONS_Toggle_ThumbSheetView1 has mfChecked|mfHidden|mfToggle = 4|2|16 = 22, and 22 & mfHidden
// is 2, which is nonzero, so that row is hidden. The enum's underlying type is unsigned, so such a
// combination promotes to unsigned rather than TMenuFlag; that is why TMenuRow::Flags is unsigned.
enum TMenuFlag : unsigned {
    // In the table it is carried by the rows whose caption is a single space, the first child of
    // every menu-bar entry except ABOUT1 and HOMEPAGE1, and by the full-screen toggle, which also
    // has mfHidden.
    mfDisabled = 1u << 0,
    // Hidden is separate from disabled: a hidden row keeps its handler, and TMenuItem keeps
    // Enabled apart from Visible, so code can still click it. A hidden menu-bar row (Layer1,
    // HOMEPAGE1) takes its whole column of child rows off the bar with it, even though the child
    // rows carry no flag of their own.
    mfHidden = 1u << 1,
    // Every radio drop-down in the table starts with exactly one row marked: FreeSize1,
    // FitToScreen1, none1, Ascending1 and NormalMaximize1. The two window-state radio rows
    // directly under WINDOW1 carry no mark. Among the toggles, a mark means the option starts on;
    // OPTIONS_Toggle_AutohideToolbar1 is one example.
    mfChecked = 1u << 2,  // marked in the description
    // Radio rows rely on GroupIndex within their parent menu. Marking one clears only the radio
    // rows of the same menu that share its GroupIndex, so the rows of one drop-down must agree on
    // the index. Example: the two maximize-mode rows both use 12, and the four sort-by rows all
    // use 0.
    mfRadio = 1u << 3,
    // As with radio rows, this option behaviour does not depend on a bound Handler.
    mfToggle = 1u << 4,   // an option whose click flips its own mark
    // PLUGIN_SelectPlugin1 and BATCH_FilteralSelectedFileswith1 are the rows with no child rows;
    // TMenuItem::Add fills them with entries. Menu-bar rows do not carry this flag even though
    // they all have child rows.
    mfSubmenu = 1u << 5,  // opens a drop-down (filled at run time where it has no rows)
};

using TFormHandler = void (TForm1::*)(TObject* Sender);

// One menu item. Parent "MainMenu1" puts it on the menu bar; a Caption of "-" makes a separator
// whose Hint is its section caption. HandlerName is the description's handler; Handler is bound
// once the command exists (items without one keep the option behaviour: a toggle flips its mark,
// a radio item marks itself).
struct TMenuRow {
    // Unique across the table, because each name also becomes a TMenuId enumerator and a repeated
    // enumerator fails to compile.
    const char* Name;
    // Either "MainMenu1" or the Name of an earlier row; each child row in the table comes after
    // its parent row. Because this is text, the compiler does not check it, so a misspelt parent
    // is not caught the way a misspelt Name is.
    const char* Parent;
    // "&" marks the mnemonic letter, as in "&FILE" or "E&xit". A single space makes a blank,
    // disabled row at the top of a menu. A leading "*" is only text: each row that has one also
    // has mfHidden, but some hidden rows, such as the full-screen toggle, have no star.
    const char* Caption;
    // Key text such as "Ctrl+Alt+S", "F7", "Space" or "Del"; "" means the row has no shortcut.
    // Rows that are hidden can still carry one, for example "F12" on the full-screen toggle.
    const char* ShortCut;
    // The TMenuFlag bits combined with |; 0 means enabled, visible, unmarked and plain.
    unsigned Flags;
    // Only has an effect with mfRadio. It is 0 on every row except the two maximize-mode radios,
    // which use 12.
    int GroupIndex;
    // In the table only separator rows fill this field; every other row has "".
    const char* Hint;
    // Text only, used to find a handler by its description name. It can be set while Handler is
    // nullptr: the four sort-by rows and the two sort-order rows name a handler but bind none, so
    // a click on them only marks the clicked row.
    const char* HandlerName;
    // Called on the form with the item as Sender. nullptr on headers, separators, submenus and
    // unbound option rows.
    TFormHandler Handler;
};

// The rows themselves, one X(Name, Parent, Caption, ShortCut, Flags, GroupIndex, Hint, HandlerName,
// Handler) per item in menu order. The table and the item names the compiler checks (TMenuId) are
// both expanded from this one list, so they cannot drift apart.
#define PIXTA_MENU_ROWS(X) \
    X(FILE1, "MainMenu1", "&FILE", "", 0, 0, "", "", nullptr) \
    X(N36, "FILE1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(directoryoperations1, "FILE1", "-", "", 0, 0, "Directory Operations", "", nullptr) \
    X(FILE_SelectFolder, "FILE1", "&Browse Directory", "Ctrl+B", 0, 0, "", "FILE_SelectFolderClick", &TForm1::FILE_SelectFolderClick) \
    X(t1, "FILE1", "-", "", 0, 0, "Image Operations", "", nullptr) \
    X(FILE_OpenImage1, "FILE1", "&Open Image", "Ctrl+O", 0, 0, "", "FILE_OpenImage1Click", &TForm1::FILE_OpenImage1Click) \
    X(FILE_SaveImage1, "FILE1", "&Save Image", "Ctrl+S", 0, 0, "", "FILE_SaveImage1Click", &TForm1::FILE_SaveImage1Click) \
    X(FILE_SaveImageAs1, "FILE1", "Save Image &As...", "Ctrl+Alt+S", 0, 0, "", "FILE_SaveImageAs1Click", &TForm1::FILE_SaveImageAs1Click) \
    X(FILE_CloseImage1, "FILE1", "&Close Image", "", 0, 0, "", "FILE_CloseImage1Click", &TForm1::FILE_CloseImage1Click) \
    X(N13, "FILE1", "-", "", 0, 0, "Quality Settings", "", nullptr) \
    X(FILE_SetJPEGQuality1, "FILE1", "Set JPEG Saving &Quality", "Ctrl+Q", 0, 0, "", "FILE_SetJPEGQuality1Click", &TForm1::FILE_SetJPEGQuality1Click) \
    X(OPTIONS_SUBMENU_SetMainImageDecodingQuality1, "FILE1", "Toggle JPEG &Loading Quality", "", 0, 0, "", "OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click", &TForm1::OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click) \
    X(N26, "FILE1", "-", "", 0, 0, "Windows Operations", "", nullptr) \
    X(FILE_OpenDirectoryinExplorer1, "FILE1", "Open Directory in &Explorer", "", 0, 0, "", "FILE_OpenDirectoryinExplorer1Click", &TForm1::FILE_OpenDirectoryinExplorer1Click) \
    X(SearchDialog1, "FILE1", "Search Dialog", "", 0, 0, "", "SearchDialog1Click", &TForm1::SearchDialog1Click) \
    X(N4, "FILE1", "-", "", 0, 0, "Quit Application", "", nullptr) \
    X(FILE_CLOSEPROGRAM1, "FILE1", "E&xit", "", 0, 0, "", "FILE_CLOSEPROGRAM1Click", &TForm1::FILE_CLOSEPROGRAM1Click) \
    X(Est1, "MainMenu1", "&EDIT", "", 0, 0, "", "", nullptr) \
    X(N35, "Est1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N25, "Est1", "-", "", 0, 0, "Undo last Operation", "", nullptr) \
    X(EDIT_Undo1, "Est1", "&Undo", "Ctrl+Z", 0, 0, "", "EDIT_Undo1Click", &TForm1::EDIT_Undo1Click) \
    X(EDIT_Redo1, "Est1", "*Redo", "", mfHidden, 0, "", "EDIT_Redo1Click", &TForm1::EDIT_Redo1Click) \
    X(EDIT_ClearUndo1, "Est1", "**Clear Undo", "", mfHidden, 0, "", "EDIT_ClearUndo1Click", &TForm1::EDIT_ClearUndo1Click) \
    X(EDIT_AddToUNDO1, "Est1", "**Add To UNDO", "", mfHidden, 0, "", "EDIT_AddToUNDO1Click", &TForm1::EDIT_AddToUNDO1Click) \
    X(N20, "Est1", "-", "", 0, 0, "Select/Deselect Files", "", nullptr) \
    X(EDIT_SelectAll1, "Est1", "Select &All", "Ctrl+A", 0, 0, "", "EDIT_SelectAll1Click", &TForm1::EDIT_SelectAll1Click) \
    X(EDIT_DeselectAll1, "Est1", "D&eselect All", "Ctrl+D", 0, 0, "", "EDIT_DeselectAll1Click", &TForm1::EDIT_DeselectAll1Click) \
    X(EDIT_SelectOne1, "Est1", "&Select One", "", 0, 0, "", "EDIT_SelectOne1Click", &TForm1::EDIT_SelectOne1Click) \
    X(EDIT_DeselectOne1, "Est1", "&Deselect One", "", 0, 0, "", "EDIT_DeselectOne1Click", &TForm1::EDIT_DeselectOne1Click) \
    X(ANSICHT1, "MainMenu1", "&VIEW", "", 0, 0, "", "", nullptr) \
    X(N37, "ANSICHT1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N39, "ANSICHT1", "-", "", 0, 0, "Main Image Selection", "", nullptr) \
    X(VIEW_NextImage1, "ANSICHT1", "&Next", "Space", 0, 0, "", "VIEW_NextImage1Click", &TForm1::VIEW_NextImage1Click) \
    X(VIEW_PreviousImage1, "ANSICHT1", "&Previous", "Ctrl+Space", 0, 0, "", "VIEW_PreviousImage1Click", &TForm1::VIEW_PreviousImage1Click) \
    X(N2, "ANSICHT1", "-", "", 0, 0, "Main Image Visualization", "", nullptr) \
    X(VIEW_ZoomIn1, "ANSICHT1", "Zoom &In", "F7", 0, 0, "", "VIEW_ZoomIn1Click", &TForm1::VIEW_ZoomIn1Click) \
    X(VIEW_ZoomOut1, "ANSICHT1", "Zoom &Out", "F6", 0, 0, "", "VIEW_ZoomOut1Click", &TForm1::VIEW_ZoomOut1Click) \
    X(VIEW_OriginalSize1, "ANSICHT1", "Original &Size", "F8", 0, 0, "", "VIEW_OriginalSize1Click", &TForm1::VIEW_OriginalSize1Click) \
    X(VIEW_FitonScreen1, "ANSICHT1", "&Fit to Screen", "F9", 0, 0, "", "VIEW_FitonScreen1Click", &TForm1::VIEW_FitonScreen1Click) \
    X(VIEW_CenteronScreen1, "ANSICHT1", "&Center", "", 0, 0, "", "VIEW_CenteronScreen1Click", &TForm1::VIEW_CenteronScreen1Click) \
    X(N44, "ANSICHT1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N27, "ANSICHT1", "-", "", 0, 0, "Tool Images Visualization", "", nullptr) \
    X(OPTIONS_TOGGLE_AutoRotateMainImageatLoad1, "ANSICHT1", "Auto-Rotate Image at Load", "", mfToggle, 0, "", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click", &TForm1::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click) \
    X(VIEW_TOGGLE_ShowOverExposure1, "ANSICHT1", "Show Over Exposure Warning", "", mfToggle, 0, "", "VIEW_TOGGLE_ShowOverExposure1Click", &TForm1::VIEW_TOGGLE_ShowOverExposure1Click) \
    X(OPTIONS_Toggle_ShowHistogram1, "ANSICHT1", "Show Histogram", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowHistogram1Click", &TForm1::OPTIONS_Toggle_ShowHistogram1Click) \
    X(OPTIONS_Toggle_ShowMiniaturImage1, "ANSICHT1", "Show Miniatur Image", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowMiniaturImage1Click", &TForm1::OPTIONS_Toggle_ShowMiniaturImage1Click) \
    X(VIEW_TOGGLE_ShowEmbeddedThumbnail1, "ANSICHT1", "Show Embedded Thumbnail", "", mfToggle, 0, "", "VIEW_TOGGLE_ShowEmbeddedThumbnail1Click", &TForm1::VIEW_TOGGLE_ShowEmbeddedThumbnail1Click) \
    X(VIEW_TOGGLE_ShowUnderExposure1, "ANSICHT1", "Show Under Exposure Warning", "", mfHidden|mfToggle, 0, "", "VIEW_TOGGLE_ShowUnderExposure1Click", &TForm1::VIEW_TOGGLE_ShowUnderExposure1Click) \
    X(LAYER_Toggle_MagnifyLayer1, "ANSICHT1", "Show Magnifier [Right-Click]", "", mfToggle, 0, "", "LAYER_Toggle_MagnifyLayer1Click", &TForm1::LAYER_Toggle_MagnifyLayer1Click) \
    X(N21, "ANSICHT1", "-", "", 0, 0, "Special Operations", "", nullptr) \
    X(VIEW_AbortLoadingThumbnails, "ANSICHT1", "&Abort Operation", "Ctrl+Alt+X", 0, 0, "", "VIEW_AbortLoadingThumbnailsClick", &TForm1::VIEW_AbortLoadingThumbnailsClick) \
    X(VIEW_Aktualisieren1Sender, "ANSICHT1", "&Refresh", "F5", 0, 0, "", "VIEW_Aktualisieren1SenderClick", &TForm1::VIEW_Aktualisieren1SenderClick) \
    X(Edit1, "MainMenu1", "&IMAGE", "", 0, 0, "", "", nullptr) \
    X(N29, "Edit1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N42, "Edit1", "-", "", 0, 0, "Crop Image (Layer)", "", nullptr) \
    X(LAYER_Toggle_CropLayer, "Edit1", "Crop Mode (Toggle On/Off)", "Ctrl+L", mfToggle, 0, "", "LAYER_Toggle_CropLayerClick", &TForm1::LAYER_Toggle_CropLayerClick) \
    X(LAYER_SUBMENU_LayerFormatMode1, "Edit1", "Crop Layer Format", "", mfSubmenu, 0, "", "", nullptr) \
    X(N28, "LAYER_SUBMENU_LayerFormatMode1", "-", "", 0, 0, "Layer Format", "", nullptr) \
    X(LAYER_RADIO_FreeSize1, "LAYER_SUBMENU_LayerFormatMode1", "Free Size", "Ctrl+F6", mfChecked|mfRadio, 0, "", "LAYER_RADIO_FreeSize1Click", &TForm1::LAYER_RADIO_FreeSize1Click) \
    X(LAYER_RADIO_Layer11Mode, "LAYER_SUBMENU_LayerFormatMode1", "1:1 Format", "Ctrl+F1", mfRadio, 0, "", "LAYER_RADIO_Layer11ModeClick", &TForm1::LAYER_RADIO_Layer11ModeClick) \
    X(LAYER_RADIO_Layer23Mode, "LAYER_SUBMENU_LayerFormatMode1", "2:3 Format     (10x15cm)", "Ctrl+F2", mfRadio, 0, "", "LAYER_RADIO_Layer23ModeClick", &TForm1::LAYER_RADIO_Layer23ModeClick) \
    X(LAYER_RADIO_Layer32Mode, "LAYER_SUBMENU_LayerFormatMode1", "3:2 Format     (15x10cm)", "Ctrl+F3", mfRadio, 0, "", "LAYER_RADIO_Layer32ModeClick", &TForm1::LAYER_RADIO_Layer32ModeClick) \
    X(LAYER_RADIO_Layer1144Mode1, "LAYER_SUBMENU_LayerFormatMode1", "9:13 Format   (  9x13cm)", "Ctrl+F4", mfRadio, 0, "", "LAYER_RADIO_Layer1144Mode1Click", &TForm1::LAYER_RADIO_Layer1144Mode1Click) \
    X(LAYER_RADIO_Layer1441Mode1, "LAYER_SUBMENU_LayerFormatMode1", "13:9 Format   (13x  9cm)", "Ctrl+F5", mfRadio, 0, "", "LAYER_RADIO_Layer1441Mode1Click", &TForm1::LAYER_RADIO_Layer1441Mode1Click) \
    X(LAYER_CropImageByLayer, "Edit1", "Crop Image            [Double Click in Crop-Mode]", "Ctrl+I", 0, 0, "", "LAYER_CropImageByLayerClick", &TForm1::LAYER_CropImageByLayerClick) \
    X(N24, "Edit1", "-", "", 0, 0, "Filter Image", "", nullptr) \
    X(IMGAE_PhotoshopFilter1, "Edit1", "Photoshop Filter ", "", mfSubmenu, 0, "", "", nullptr) \
    X(executePhotoshopPlugin1, "IMGAE_PhotoshopFilter1", "-", "", 0, 0, "Photoshop Plugins", "", nullptr) \
    X(PLUGIN_SelectPlugin1, "IMGAE_PhotoshopFilter1", "Execute Plugin", "", mfSubmenu, 0, "", "", nullptr) \
    X(PLUGIN_PROCESSPLUGIN1, "IMGAE_PhotoshopFilter1", "Execute last Selected Plugin", "Ctrl+P", 0, 0, "", "PLUGIN_PROCESSPLUGIN1Click", &TForm1::PLUGIN_PROCESSPLUGIN1Click) \
    X(N11, "IMGAE_PhotoshopFilter1", "-", "", 0, 0, "Init PS-Plugins", "", nullptr) \
    X(PLUGINS_LoadPlugins1, "IMGAE_PhotoshopFilter1", "Load/Refresh Plugin List", "", 0, 0, "", "PLUGINS_LoadPlugins1Click", &TForm1::PLUGINS_LoadPlugins1Click) \
    X(PLUGIN_ChangePluginDirectory1, "IMGAE_PhotoshopFilter1", "Change Plugin Directory", "", 0, 0, "", "PLUGIN_ChangePluginDirectory1Click", &TForm1::PLUGIN_ChangePluginDirectory1Click) \
    X(OPTIONS_Toggle_RecursiveBroseforPSPlugins1, "IMGAE_PhotoshopFilter1", "Browse Recursive", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click", &TForm1::OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click) \
    X(resizemainimage1, "Edit1", "-", "", 0, 0, "Resize Image", "", nullptr) \
    X(IMAGE_Resize1, "Edit1", "&Resize", "", 0, 0, "", "IMAGE_Resize1Click", &TForm1::IMAGE_Resize1Click) \
    X(IMAGE_SUBMENU_ResizetoThumbnail1, "Edit1", "Resize to Thumbnail", "", 0, 0, "", "IMAGE_SUBMENU_ResizetoThumbnail1Click", &TForm1::IMAGE_SUBMENU_ResizetoThumbnail1Click) \
    X(N23, "Edit1", "-", "", 0, 0, "Rotate Image", "", nullptr) \
    X(IMAGE_RotateCCW1, "Edit1", "Rotate  - 90° (CCW)", "F2", 0, 0, "", "IMAGE_RotateCCW1Click", &TForm1::IMAGE_RotateCCW1Click) \
    X(IMAGE_RotateCW1, "Edit1", "Rotate  +90°   (CW)", "F3", 0, 0, "", "IMAGE_RotateCW1Click", &TForm1::IMAGE_RotateCW1Click) \
    X(IMAGE_Rotate1801, "Edit1", "Rotate  180°", "", 0, 0, "", "IMAGE_Rotate1801Click", &TForm1::IMAGE_Rotate1801Click) \
    X(IMAGE_Autorotate1, "Edit1", "Rotate by &EXIF", "F4", 0, 0, "", "IMAGE_Autorotate1Click", &TForm1::IMAGE_Autorotate1Click) \
    X(IMAGE_FreeRotate1, "Edit1", "Free Rotate", "Ctrl+R", 0, 0, "", "IMAGE_FreeRotate1Click", &TForm1::IMAGE_FreeRotate1Click) \
    X(N8, "Edit1", "-", "", 0, 0, "Flip Image", "", nullptr) \
    X(IMAGE_FlipHorizontal1, "Edit1", "Flip &Horizontal", "", 0, 0, "", "IMAGE_FlipHorizontal1Click", &TForm1::IMAGE_FlipHorizontal1Click) \
    X(IMAGE_FlipVertikal1, "Edit1", "Flip &Vertikal", "", 0, 0, "", "IMAGE_FlipVertikal1Click", &TForm1::IMAGE_FlipVertikal1Click) \
    X(transformations1, "Edit1", "-", "", 0, 0, "Transform Image", "", nullptr) \
    X(IMAGE_projectivetransform1, "Edit1", "Projective Transformation", "Ctrl+T", 0, 0, "", "IMAGE_projectivetransform1Click", &TForm1::IMAGE_projectivetransform1Click) \
    X(N6, "Edit1", "-", "", 0, 0, "Various Image Operations", "", nullptr) \
    X(IMAGE_Invert1, "Edit1", "&Invert", "", 0, 0, "", "IMAGE_Invert1Click", &TForm1::IMAGE_Invert1Click) \
    X(IMAGE_Greyscale1, "Edit1", "&Greyscale", "Ctrl+G", 0, 0, "", "IMAGE_Greyscale1Click", &TForm1::IMAGE_Greyscale1Click) \
    X(IMAGE_Sepia1, "Edit1", "&Sepia", "Ctrl+E", 0, 0, "", "IMAGE_Sepia1Click", &TForm1::IMAGE_Sepia1Click) \
    X(IMAGE_ColorChannel1, "Edit1", "*Color Channel", "", mfHidden, 0, "", "IMAGE_ColorChannel1Click", &TForm1::IMAGE_ColorChannel1Click) \
    X(BATCH1, "MainMenu1", "&BATCH", "", 0, 0, "", "", nullptr) \
    X(N30, "BATCH1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(imageoperations1, "BATCH1", "-", "", 0, 0, "Image Operations on selected Files", "", nullptr) \
    X(Batch_AutorotatebyEXIF1, "BATCH1", "Auto &Rotate by EXIF", "", 0, 0, "", "Batch_AutorotatebyEXIF1Click", &TForm1::Batch_AutorotatebyEXIF1Click) \
    X(BATCH_ResizeSelected1, "BATCH1", "Resize Image Files", "", 0, 0, "", "BATCH_ResizeSelected1Click", &TForm1::BATCH_ResizeSelected1Click) \
    X(BATCH_FilteralSelectedFileswith1, "BATCH1", "&Filter Files with ...", "", mfSubmenu, 0, "", "", nullptr) \
    X(N12, "BATCH1", "-", "", 0, 0, "Disk Operations on selected Files", "", nullptr) \
    X(Batch_CopytoFolder1, "BATCH1", "Copy to &new Folder", "Ctrl+N", 0, 0, "", "Batch_CopytoFolder1Click", &TForm1::Batch_CopytoFolder1Click) \
    X(BATCH_QuickCopytofixedFolder1, "BATCH1", "*Copy to fixed Folder", "", mfHidden, 0, "", "", nullptr) \
    X(BATCH_QuickCopytoSubfolder1, "BATCH1", "&Copy to Subfolder", "Ctrl+C", 0, 0, "", "BATCH_QuickCopytoSubfolder1Click", &TForm1::BATCH_QuickCopytoSubfolder1Click) \
    X(BATCH_MoveallSelectedtonewFolder1, "BATCH1", "&Move Selected to new Folder", "Ctrl+V", 0, 0, "", "BATCH_MoveallSelectedtonewFolder1Click", &TForm1::BATCH_MoveallSelectedtonewFolder1Click) \
    X(N18, "BATCH1", "-", "", 0, 0, "File Operations on selected Files", "", nullptr) \
    X(BATCH_RenameallSelectedFiles1, "BATCH1", "R&ename Selected Files", "", 0, 0, "", "BATCH_RenameallSelectedFiles1Click", &TForm1::BATCH_RenameallSelectedFiles1Click) \
    X(Batch_DeleteallSelectedFiles1, "BATCH1", "&Delete Selected Files", "Del", 0, 0, "", "Batch_DeleteallSelectedFiles1Click", &TForm1::Batch_DeleteallSelectedFiles1Click) \
    X(N40, "BATCH1", "-", "", 0, 0, "External Tools (JHEAD, JPEGTRAN)", "", nullptr) \
    X(RotateLosslessbyEXIF1, "BATCH1", "&Lossless Auto Rotate by EXIF", "", 0, 0, "", "RotateLosslessbyEXIF1Click", &TForm1::RotateLosslessbyEXIF1Click) \
    X(Layer1, "MainMenu1", "&LAYER", "", mfHidden, 0, "", "", nullptr) \
    X(N31, "Layer1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(togglelayers1, "Layer1", "-", "", 0, 0, "Toggle Layers", "", nullptr) \
    X(LAYER_Toggle_ZoomLayer1, "Layer1", "Zoom Layer", "", mfToggle, 0, "", "LAYER_Toggle_ZoomLayer1Click", &TForm1::LAYER_Toggle_ZoomLayer1Click) \
    X(N7, "Layer1", "-", "", 0, 0, "Layer Options", "", nullptr) \
    X(LAYER_Toggle_DragLayer1, "Layer1", "Drag Layer Mode", "Ctrl+M", mfToggle, 0, "", "LAYER_Toggle_DragLayer1Click", &TForm1::LAYER_Toggle_DragLayer1Click) \
    X(N10, "Layer1", "-", "", 0, 0, "Image Operations", "", nullptr) \
    X(LAYER_ZoomImagebyLayer1, "Layer1", "Zoom Image           [Double Click in Zoom-Mode]", "", 0, 0, "", "LAYER_ZoomImagebyLayer1Click", &TForm1::LAYER_ZoomImagebyLayer1Click) \
    X(N16, "Layer1", "-", "", 0, 0, "Layer Operations", "", nullptr) \
    X(LAYER_MaximizeLayer1, "Layer1", "Maximize Layer", "", 0, 0, "", "LAYER_MaximizeLayer1Click", &TForm1::LAYER_MaximizeLayer1Click) \
    X(LAYER_ResetLayerSize1, "Layer1", "Reset Layer Size", "", 0, 0, "", "LAYER_ResetLayerSize1Click", &TForm1::LAYER_ResetLayerSize1Click) \
    X(EXIFIPTC1, "MainMenu1", "EXIF/IPTC", "", 0, 0, "", "", nullptr) \
    X(N32, "EXIFIPTC1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(EXIF1, "EXIFIPTC1", "-", "", 0, 0, "EXIF", "", nullptr) \
    X(EXIF_RemoveEmbeddedThumbnail1, "EXIFIPTC1", "Remove Embedded Thumbnail", "", 0, 0, "", "EXIF_RemoveEmbeddedThumbnail1Click", &TForm1::EXIF_RemoveEmbeddedThumbnail1Click) \
    X(EXIF_RemoveEXIFIPTCStructure1, "EXIFIPTC1", "*Remove EXIF/IPTC Structure", "", mfHidden, 0, "", "", nullptr) \
    X(N5, "EXIFIPTC1", "-", "", 0, 0, "IPTC", "", nullptr) \
    X(EXIF_EditIPTCData1, "EXIFIPTC1", "View IPTC Data", "", 0, 0, "", "EXIF_EditIPTCData1Click", &TForm1::EXIF_EditIPTCData1Click) \
    X(EXIF_ViewEXIFDump1, "EXIFIPTC1", "View EXIF Dump", "", 0, 0, "", "EXIF_ViewEXIFDump1Click", &TForm1::EXIF_ViewEXIFDump1Click) \
    X(EXIF_ViewEditCommentSegment1, "EXIFIPTC1", "*View/Edit Comment Segment", "", mfHidden, 0, "", "", nullptr) \
    X(EXTRA1, "MainMenu1", "E&XTRAS", "", 0, 0, "", "", nullptr) \
    X(N33, "EXTRA1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N19, "EXTRA1", "-", "", 0, 0, "Create Contactsheets", "", nullptr) \
    X(EXTRAS_CreateContactsheet1, "EXTRA1", "Create Contactsheet Normal Quality", "F10", 0, 0, "", "EXTRAS_CreateContactsheet1Click", &TForm1::EXTRAS_CreateContactsheet1Click) \
    X(EXTRAS_Create_ContactsheetHighQuality1, "EXTRA1", "Create Contactsheet High Quality", "", 0, 0, "", "EXTRAS_Create_ContactsheetHighQuality1Click", &TForm1::EXTRAS_Create_ContactsheetHighQuality1Click) \
    X(EXTRAS_CreateContactsheetVeryHighQuality1, "EXTRA1", "Create Contactsheet Very High Quality", "", 0, 0, "", "EXTRAS_CreateContactsheetVeryHighQuality1Click", &TForm1::EXTRAS_CreateContactsheetVeryHighQuality1Click) \
    X(N15, "EXTRA1", "-", "", 0, 0, "Various Extras", "", nullptr) \
    X(EXTRA_Screenshot1, "EXTRA1", "&Screenshot", "F11", 0, 0, "", "EXTRA_Screenshot1Click", &TForm1::EXTRA_Screenshot1Click) \
    X(EXTRAS_ScannerTwain1, "EXTRA1", "*Scan (Twain)", "", mfHidden, 0, "", "", nullptr) \
    X(SelectScannerTwain1, "EXTRA1", "*Select Scanner (Twain)", "", mfHidden, 0, "", "", nullptr) \
    X(N17, "EXTRA1", "-", "", 0, 0, "Start External Applications", "", nullptr) \
    X(EXTERNAL_Extern1, "EXTRA1", "&1 Extern", "", 0, 0, "", "EXTERNAL_Extern1Click", &TForm1::EXTERNAL_Extern1Click) \
    X(EXTERNAL_Extern2, "EXTRA1", "&2 Extern", "", 0, 0, "", "EXTERNAL_Extern2Click", &TForm1::EXTERNAL_Extern2Click) \
    X(EXTERNAL_Extern3, "EXTRA1", "&3 Extern", "", 0, 0, "", "EXTERNAL_Extern3Click", &TForm1::EXTERNAL_Extern3Click) \
    X(EXTERNAL_Extern4, "EXTRA1", "&4 Extern", "", 0, 0, "", "EXTERNAL_Extern4Click", &TForm1::EXTERNAL_Extern4Click) \
    X(EXTERNAL_Extern5, "EXTRA1", "&5 Extern", "", 0, 0, "", "EXTERNAL_Extern5Click", &TForm1::EXTERNAL_Extern5Click) \
    X(Options1, "MainMenu1", "&OPTIONS", "", 0, 0, "", "", nullptr) \
    X(N34, "Options1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(safetywarnings1, "Options1", "-", "", 0, 0, "Safety Warnings", "", nullptr) \
    X(OPTIONS_Toggle_AutoSaveImageBeforeLoad1, "Options1", "Auto Save Image Before Load New", "", mfToggle, 0, "", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click", &TForm1::OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click) \
    X(OPTIONS_Toggle_OverwriteExistingFileWarning1, "Options1", "Show \"Overwrite Existing File\" Warning", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_OverwriteExistingFileWarning1Click", &TForm1::OPTIONS_Toggle_OverwriteExistingFileWarning1Click) \
    X(OPTIONS_Toggle_ChangesnotSavedWarning1, "Options1", "Show \"Changes not Saved\" Warning", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_ChangesnotSavedWarning1Click", &TForm1::OPTIONS_Toggle_ChangesnotSavedWarning1Click) \
    X(OPTIONS_Toggle_AutoRenameExistingFiles1, "Options1", "Auto-Rename Existing Files", "", mfToggle, 0, "", "OPTIONS_Toggle_AutoRenameExistingFiles1Click", &TForm1::OPTIONS_Toggle_AutoRenameExistingFiles1Click) \
    X(N14, "Options1", "-", "", 0, 0, "Main Image Options", "", nullptr) \
    X(OPTIONS_SUB_ImageViewMode1, "Options1", "Dafault Image View Mode ...", "", mfSubmenu, 0, "", "", nullptr) \
    X(OPTIONS_SUB_RADIO_FitToScreen1, "OPTIONS_SUB_ImageViewMode1", "Fit To Screen", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_FitToScreen1Click", &TForm1::OPTIONS_SUB_RADIO_FitToScreen1Click) \
    X(OPTIONS_SUB_RADIO_OriginalSize1, "OPTIONS_SUB_ImageViewMode1", "Original Size", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_OriginalSize1Click", &TForm1::OPTIONS_SUB_RADIO_OriginalSize1Click) \
    X(OPTIONS_Toggle_InterpolateImage1, "Options1", "Interpolate Image (very Slow)", "", mfToggle, 0, "", "OPTIONS_Toggle_InterpolateImage1Click", &TForm1::OPTIONS_Toggle_InterpolateImage1Click) \
    X(OPTIONS_Toggle_ShowImageScrollbars1, "Options1", "Show Image Scrollbars", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowImageScrollbars1Click", &TForm1::OPTIONS_Toggle_ShowImageScrollbars1Click) \
    X(imagequalitysettings1, "Options1", "-", "", 0, 0, "Image Quality Settings", "", nullptr) \
    X(OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1, "Options1", "Toggle Jpeg Loading Quality", "Ctrl+J", 0, 0, "", "OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click", &TForm1::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click) \
    X(OPTIONS_SET_SetJPEGSavingQuality1, "Options1", "Set JPEG Saving &Quality", "", 0, 0, "", "OPTIONS_SET_SetJPEGSavingQuality1Click", &TForm1::OPTIONS_SET_SetJPEGSavingQuality1Click) \
    X(N3, "Options1", "-", "", 0, 0, "Filelist/Thumbnail Options", "", nullptr) \
    X(OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, "Options1", "Create Contactsheet at Directory Change", "", mfToggle, 0, "", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click", &TForm1::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click) \
    X(OPTIONS_Toggle_ShowThumbnailsImages1, "Options1", "Show Thumbnail Images in Filelist", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowThumbnailsImages1Click", &TForm1::OPTIONS_Toggle_ShowThumbnailsImages1Click) \
    X(OPTIONS_TOGGLE_ShowThumbnailsFilenames1, "Options1", "Show Thumbnail Filenames in Image", "", mfToggle, 0, "", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click", &TForm1::OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click) \
    X(OPTIONS_Toggle_ShowHelpInfoinThumbview1, "Options1", "Show Thumbnail Information", "", mfToggle, 0, "", "OPTIONS_Toggle_ShowHelpInfoinThumbview1Click", &TForm1::OPTIONS_Toggle_ShowHelpInfoinThumbview1Click) \
    X(OPTIONS_Toggle_ThumbSheetView1, "Options1", "*Show Thumbnails in Contactsheet View", "", mfChecked|mfHidden|mfToggle, 0, "", "OPTIONS_Toggle_ThumbSheetView1Click", &TForm1::OPTIONS_Toggle_ThumbSheetView1Click) \
    X(OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1, "Options1", "*Increase  Thumbnail-Size (contactsheet mode only)", "", mfHidden, 0, "", "OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click", &TForm1::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click) \
    X(OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1, "Options1", "*Decrease Thumbnail-Size (contactsheet mode only)", "", mfHidden, 0, "", "OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click", &TForm1::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click) \
    X(OPTIONS_SUBMENU_SortFilesby1, "Options1", "Sort Files ...", "", mfSubmenu, 0, "", "", nullptr) \
    X(OPTIONS_SUB_RADIO_none1, "OPTIONS_SUBMENU_SortFilesby1", "None", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_none1Click", nullptr) \
    X(OPTIONS_SUB_RADIO_byName1, "OPTIONS_SUBMENU_SortFilesby1", "by Name", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_byName1Click", nullptr) \
    X(OPTIONS_SUB_RADIO_bySize1, "OPTIONS_SUBMENU_SortFilesby1", "by Size", "", mfRadio|mfHidden, 0, "", "OPTIONS_SUB_RADIO_bySize1Click", nullptr) \
    X(OPTIONS_SUB_RADIO_byDate1, "OPTIONS_SUBMENU_SortFilesby1", "by Date", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_byDate1Click", nullptr) \
    X(OPTIONS_SUBMENU_SortFileOrder1, "Options1", "Sort File Order ...", "", mfSubmenu, 0, "", "", nullptr) \
    X(OPTIONS_SUB_RADIO_Ascending1, "OPTIONS_SUBMENU_SortFileOrder1", "Ascending", "", mfChecked|mfRadio, 0, "", "OPTIONS_SUB_RADIO_Ascending1Click", nullptr) \
    X(OPTIONS_SUB_RADIO_Descending1, "OPTIONS_SUBMENU_SortFileOrder1", "Descending", "", mfRadio, 0, "", "OPTIONS_SUB_RADIO_Descending1Click", nullptr) \
    X(N43, "Options1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(N41, "Options1", "-", "", 0, 0, "Extra Options", "", nullptr) \
    X(OPTIONS_TOGGLE_ShowFilenamesinContactsheet1, "Options1", "Show Filenames in Contactsheet", "", mfToggle, 0, "", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click", &TForm1::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click) \
    X(OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1, "Options1", "Highlight Cutting Area in Crop-Mode", "", mfToggle, 0, "", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click", &TForm1::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click) \
    X(options2, "Options1", "-", "", 0, 0, "Effect Settings/Options", "", nullptr) \
    X(OPTIONS_SETTINGS_MagnifierSettings1, "Options1", "Magnifier Settings", "", 0, 0, "", "OPTIONS_SETTINGS_MagnifierSettings1Click", &TForm1::OPTIONS_SETTINGS_MagnifierSettings1Click) \
    X(bv, "Options1", "Resize to Thumbnail Settings", "", 0, 0, "", "bvClick", &TForm1::bvClick) \
    X(OPTIONS_SETTINGS_SepiaEffectSettings1, "Options1", "Sepia Effect Settings", "", 0, 0, "", "OPTIONS_SETTINGS_SepiaEffectSettings1Click", &TForm1::OPTIONS_SETTINGS_SepiaEffectSettings1Click) \
    X(OPTIONS_SETTINGS_ExternalApplicationsSettings1, "Options1", "External Applications Settings", "", 0, 0, "", "OPTIONS_SETTINGS_ExternalApplicationsSettings1Click", &TForm1::OPTIONS_SETTINGS_ExternalApplicationsSettings1Click) \
    X(OPTIONS_SETTINGS_ColorSettings1, "Options1", "Color Settings", "", 0, 0, "", "OPTIONS_SETTINGS_ColorSettings1Click", &TForm1::OPTIONS_SETTINGS_ColorSettings1Click) \
    X(N9, "Options1", "-", "", 0, 0, "Init File", "", nullptr) \
    X(OPTIONS_RegisterPixtalumeforJPEG1, "Options1", "*Register Pixtalume  for JPEG", "", mfHidden, 0, "", "OPTIONS_RegisterPixtalumeforJPEG1Click", &TForm1::OPTIONS_RegisterPixtalumeforJPEG1Click) \
    X(OPTIONS_UnRegisterPixtalumeforJPEG1, "Options1", "*UnRegister Pixtalume for JPEG", "", mfHidden, 0, "", "OPTIONS_UnRegisterPixtalumeforJPEG1Click", &TForm1::OPTIONS_UnRegisterPixtalumeforJPEG1Click) \
    X(OPTIONS_ResetallValues1, "Options1", "Reset all Settings", "Ctrl+Alt+R", 0, 0, "", "OPTIONS_ResetallValues1Click", &TForm1::OPTIONS_ResetallValues1Click) \
    X(OPTIONS_LoadallSettings1, "Options1", "Load  all Settings", "", 0, 0, "", "OPTIONS_LoadallSettings1Click", &TForm1::OPTIONS_LoadallSettings1Click) \
    X(OPTIONS_SaveallSettings1, "Options1", "Save  all Settings", "", 0, 0, "", "OPTIONS_SaveallSettings1Click", &TForm1::OPTIONS_SaveallSettings1Click) \
    X(OPTIONS_TOGGLE_AutoSaveSettings1, "Options1", "Auto Save Settings", "", mfToggle, 0, "", "OPTIONS_TOGGLE_AutoSaveSettings1Click", &TForm1::OPTIONS_TOGGLE_AutoSaveSettings1Click) \
    X(WINDOW1, "MainMenu1", "&WINDOW", "", 0, 0, "", "", nullptr) \
    X(N38, "WINDOW1", " ", "", mfDisabled, 0, "", "", nullptr) \
    X(window_radio_Maximize1, "WINDOW1", "*&Maximize", "", mfRadio|mfHidden, 0, "", "WINDOW_Radio_Maximize1Click", &TForm1::WINDOW_Radio_Maximize1Click) \
    X(Window_radio_Normal1, "WINDOW1", "*&Normal", "", mfRadio|mfHidden, 0, "", "Window_radio_Normal1Click", &TForm1::Window_radio_Normal1Click) \
    X(WINDOW_Toggle_ScreenMode1, "WINDOW1", "&Toggle Fullscreen Mode", "F12", mfHidden|mfDisabled|mfToggle, 0, "", "WINDOW_Toggle_ScreenMode1Click", &TForm1::WINDOW_Toggle_ScreenMode1Click) \
    X(Window_Set_MaximizeMode, "WINDOW1", "*Set Maximize Mode", "", mfHidden|mfSubmenu, 0, "", "", nullptr) \
    X(WINDOW_MAXMODE_RADIO_NormalMaximize1, "Window_Set_MaximizeMode", "Normal Maximize", "", mfChecked|mfRadio, 12, "", "WINDOW_MAXMODE_RADIO_NormalMaximize1Click", &TForm1::WINDOW_MAXMODE_RADIO_NormalMaximize1Click) \
    X(WINDOW_MAXMODE_RADIO_WithoutFrames1, "Window_Set_MaximizeMode", "FullScreen", "", mfRadio, 12, "", "WINDOW_MAXMODE_RADIO_WithoutFrames1Click", &TForm1::WINDOW_MAXMODE_RADIO_WithoutFrames1Click) \
    X(N1, "WINDOW1", "-", "", 0, 0, "Tool Windows", "", nullptr) \
    X(window_toggle_ViewThumbnailsBar1, "WINDOW1", "View File Listbox", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewThumbnailsBar1Click", &TForm1::window_toggle_ViewThumbnailsBar1Click) \
    X(window_toggle_ViewInfoField2, "WINDOW1", "View EXIF Information Field", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewInfoField2Click", &TForm1::window_toggle_ViewInfoField2Click) \
    X(window_Toggle_ViewMemoField1, "WINDOW1", "View Memo Field", "", mfChecked|mfToggle, 0, "", "window_Toggle_ViewMemoField1Click", &TForm1::window_Toggle_ViewMemoField1Click) \
    X(window_Toggle_ShowDirectroySelectBox1, "WINDOW1", "View Directroy Select Box", "", mfChecked|mfToggle, 0, "", "window_Toggle_ShowDirectroySelectBox1Click", &TForm1::window_Toggle_ShowDirectroySelectBox1Click) \
    X(window_toggle_ViewToolBar1, "WINDOW1", "View Tool Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewToolBar1Click", &TForm1::window_toggle_ViewToolBar1Click) \
    X(window_toggle_ViewTitleBar1, "WINDOW1", "View Title Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewTitleBar1Click", &TForm1::window_toggle_ViewTitleBar1Click) \
    X(window_toggle_ViewStatusBar3, "WINDOW1", "View Status Bar", "", mfChecked|mfToggle, 0, "", "window_toggle_ViewStatusBar3Click", &TForm1::window_toggle_ViewStatusBar3Click) \
    X(toolimages1, "WINDOW1", "-", "", 0, 0, "Tool Images Docking", "", nullptr) \
    X(OPTIONS_TOGGLE_DockHistogramtoExifInfoField1, "WINDOW1", "Dock Histogram to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click", &TForm1::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click) \
    X(OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1, "WINDOW1", "Dock Miniatur Image to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click", &TForm1::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click) \
    X(OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1, "WINDOW1", "Dock Thumbnail Image to EXIF Info.Field", "", mfToggle, 0, "", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click", &TForm1::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click) \
    X(N22, "WINDOW1", "-", "", 0, 0, "Autohide Tool Windows", "", nullptr) \
    X(OPTIONS_Toggle_AutohideThumbnails1, "WINDOW1", "Autohide File Listbox", "", mfToggle, 0, "", "OPTIONS_Toggle_AutohideThumbnails1Click", &TForm1::OPTIONS_Toggle_AutohideThumbnails1Click) \
    X(OPTIONS_Toggle_AutohideMainimageInfo, "WINDOW1", "Autohide EXIF Information Field", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_AutohideMainimageInfoClick", &TForm1::OPTIONS_Toggle_AutohideMainimageInfoClick) \
    X(OPTIONS_Toggle_AutohideMemoField1, "WINDOW1", "Autohide Memo Field", "", mfToggle, 0, "", "OPTIONS_Toggle_AutohideMemoField1Click", &TForm1::OPTIONS_Toggle_AutohideMemoField1Click) \
    X(OPTIONS_Toggle_AutohideToolbar1, "WINDOW1", "Autohide Toolbar", "", mfChecked|mfToggle, 0, "", "OPTIONS_Toggle_AutohideToolbar1Click", &TForm1::OPTIONS_Toggle_AutohideToolbar1Click) \
    X(ABOUT1, "MainMenu1", "&ABOUT", "", 0, 0, "", "ABOUT1Click", &TForm1::ABOUT1Click) \
    X(HOMEPAGE1, "MainMenu1", "HOMEPAGE", "", mfHidden, 0, "", "", nullptr) \
    X(createpictures1, "HOMEPAGE1", "create pictures", "", 0, 0, "", "createpictures1Click", &TForm1::createpictures1Click) \
    X(createindex1, "HOMEPAGE1", "create main index", "", 0, 0, "", "createindex1Click", &TForm1::createindex1Click) \
    X(createsubindex1, "HOMEPAGE1", "create sub index", "", 0, 0, "", "createsubindex1Click", &TForm1::createsubindex1Click)

// Holds one row per X entry, in the order of PIXTA_MENU_ROWS, so
// MenuTable[static_cast<size_t>(Id)] is the row of Id. Example: FILE1 is row 0, N36 is row 1,
// directoryoperations1 is row 2, and FILE_SelectFolder is row 3.
extern const TMenuRow MenuTable[];
// A separate count is needed because the array is declared here without a bound: code that
// includes this header cannot apply sizeof to MenuTable.
extern const size_t MenuTableSize;

// Every menu item by the name the description gives it: Item(mi::IMAGE_RotateCW1) fails to compile
// for a name the table lacks. The value is the item's row in MenuTable.
enum class TMenuId : unsigned short {
// Keeps the first argument of each X entry and drops the rest through the variadic parameters. The
// enumerators therefore number from 0 in the same order as the rows, which is what makes an id
// equal to its row index.
#define PIXTA_MENU_ID(Name, ...) Name,
    // The last entry also expands with a trailing comma, which C++ allows in an enumerator list.
    // The underlying type is unsigned short, so the list must stay within 65536 rows, or an
    // enumerator value will not fit and compilation fails.
    PIXTA_MENU_ROWS(PIXTA_MENU_ID)
#undef PIXTA_MENU_ID
};
using mi = TMenuId;

// Each row expands to +1, so this is 0+1+1+… with one +1 per row: a compile-time count of the same
// list that TMenuId comes from. It can therefore be used in constant expressions, where
// MenuTableSize cannot.
inline constexpr size_t MenuIdCount = 0
#define PIXTA_MENU_COUNT(Name, ...) +1
    PIXTA_MENU_ROWS(PIXTA_MENU_COUNT)
#undef PIXTA_MENU_COUNT
    ;

// The description's name of an item, for the places that need it as text (the name registry).
const char* MenuItemName(TMenuId Id);
// A scoped enum does not convert to an integer on its own, so without this overload an expression
// Out << Id would not compile.
std::ostream& operator<<(std::ostream& Out, TMenuId Id);

// The tool buttons under the file list: each clicks one menu item.
struct TToolButtonRow {
    // The button's own name, text like TMenuRow::Name.
    const char* Name;
    // Horizontal position of the button.
    int Left;
    // Index of the button's picture. TMenuItem uses -1 as its own value for no image.
    int ImageIndex;
    // The menu item the button clicks. It is held as a TMenuId rather than as text, so a button
    // that names an item missing from the table fails to compile.
    TMenuId Item;
};

// Filled in elsewhere, with one row per button; it is declared without a bound, just as MenuTable
// is.
extern const TToolButtonRow ToolButtonTable[];
// The number of rows in ToolButtonTable, given here because code that includes this header cannot
// take sizeof of the unbounded array.
extern const size_t ToolButtonTableSize;
