// The gallery's fixed folder tree, the HTML fragments of its pages and the letter-boxing of its
// pictures. Names of albums and files are outside text: every fragment escapes them for the place
// they stand in, so no name can add markup or script to a page.
#pragma once

#include <string>

#include "Raster32.h"

extern const char* const GalleryAlbumPageName;  // "my_pixindex.html", in the album's picture folder

// The folders and files of the gallery below its root (a root ends in "/").
struct TGalleryTree {
    std::string Root;
    std::string SourceFolder() const { return Root + "ORGINALE/"; }
    std::string DestinationFolder() const { return Root + "portfolio/"; }
    std::string MiniatureFolder(const std::string& Album) const { return DestinationFolder() + "tmb_" + Album + "/"; }
    std::string PictureFolder(const std::string& Album) const { return DestinationFolder() + "pix_" + Album + "/"; }
    std::string MainTemplate() const { return SourceFolder() + "index_portfolio.html"; }
    std::string MainPage() const { return DestinationFolder() + "myindex.html"; }
    std::string AlbumTemplate() const { return SourceFolder() + "index_tmb_pix.html"; }
    std::string AlbumPage(const std::string& Album) const { return PictureFolder(Album) + GalleryAlbumPageName; }
};

extern const char* const GalleryDirectoriesMarker;  // "<!insert_directories_start>"
extern const char* const GalleryMainImageMarker;    // "<!insert_mainimage_start>"
extern const char* const GalleryImagesMarker;       // "<!insert_images_start>"
extern const char* const GalleryTitlePictureName;   // "_MAINIMAGE.JPG"

// Text as HTML shows it literally: & < > " ' become character references; other bytes stay.
std::string HtmlText(const std::string& Text);
// One path segment of a relative address: every byte but letters, digits and "-._~" percent-encoded,
// so a name can neither leave its segment nor start a scheme ("javascript:").
std::string UrlPathSegment(const std::string& Name);

// The fragments, each beginning with a line feed. A tile links to its album's page, which lies in
// the album's picture folder.
std::string GalleryAlbumTile(const std::string& Album);
std::string GalleryRowBreak();
std::string GalleryMiniatureLink(const std::string& Album, const std::string& File);
std::string GalleryTitlePicture(const std::string& Album);

// Replaces the first occurrence of Marker (ASCII letters compared without regard to case) by Text;
// false, Page unchanged, when the marker is not there.
bool ReplaceFirstMarker(std::string& Page, const std::string& Marker, const std::string& Text);

