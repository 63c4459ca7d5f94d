// The gallery's page fragments, marker replacement and picture letter-boxing.
#include "GalleryPages.h"

#include "Raster32Transforms.h"

// ReplaceFirstMarker matches markers without regard to ASCII case, so a template may write them in
// either case.
const char* const GalleryDirectoriesMarker = "<!insert_directories_start>";
const char* const GalleryMainImageMarker = "<!insert_mainimage_start>";
const char* const GalleryImagesMarker = "<!insert_images_start>";
const char* const GalleryTitlePictureName = "_MAINIMAGE.JPG";
const char* const GalleryAlbumPageName = "my_pixindex.html";

namespace {

// Only ASCII letters fold, so marker matching does not depend on the locale or change bytes above
// 127.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// An address inside an attribute value.
std::string UrlAttr(const std::string& Name) { return HtmlText(UrlPathSegment(Name)); }

}  // namespace

// Escapes the five characters that can end text or a quoted attribute and copies every other byte,
// UTF-8 sequences included. For example, Tom & "Jo" becomes Tom &amp; &quot;Jo&quot;.
std::string HtmlText(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UrlPathSegment(const std::string& Name)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Name.size());
    for (const char c : Name) {
        // Each byte is read unsigned, so every byte of a UTF-8 name is encoded on its own: é (C3
        // A9) becomes %C3%A9, and a space becomes %20.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += Hex[b >> 4];
            out += Hex[b & 15];
        }
    }
    return out;
}

// The album name appears escaped as text, and percent-encoded in both addresses, which point into
// its pix_ and tmb_ folders.
std::string GalleryAlbumTile(const std::string& Album)
{
    return "\n<td bgcolor=#323296 align=center nowrap><br><table width=140 bgcolor=black cellspacing=0 "
           "cellpadding=10 border=0><tr><td bgcolor=black align=center><font size=2>" +
           HtmlText(Album) + "</font><br>&#160&#160<a href=\"pix_" + UrlAttr(Album) + "/" +
           GalleryAlbumPageName + "\"><img alt=\"\" border=0 width=90 height=90 src=\"tmb_" + UrlAttr(Album) + "/" +
           GalleryTitlePictureName +
           "\" onmouseover=nereidFade(this,50,20,5) style=\"FILTER: alpha(opacity=100)\" "
           "onmouseout=nereidFade(this,100,20,5)></a>&#160&#160</td></tr></table><br></td>";
}

std::string GalleryRowBreak() { return "\n</tr><tr>"; }

std::string GalleryMiniatureLink(const std::string& Album, const std::string& File)
{
    // The address stands in a script string inside an attribute: percent-encoded, it holds no quote,
    // backslash or markup character that either could act on.
    return "\n<A onMouseover=\"\" onMouseout=\"ht2();\" onclick=\"javascript:tx('../pix_" + UrlAttr(Album) + "/" +
           UrlAttr(File) + "');\" style=\"cursor:help\"><IMG src=\"" + UrlAttr(File) + "\" name=\"" + HtmlText(File) +
           "\" width=80 height=80 border=1></A>";
}

// The picture is read from the album's pix_ folder one level up, and its alt holds the escaped
// album name.
std::string GalleryTitlePicture(const std::string& Album)
{
    return "\n<br>&#160&#160<img width=400 height=400 src=\"../pix_" + UrlAttr(Album) + "/" + GalleryTitlePictureName +
           "\" name=\"mainpic1\" border=5  alt=\"" + HtmlText(Album) + "\">&#160&#160</td>";
}

bool ReplaceFirstMarker(std::string& Page, const std::string& Marker, const std::string& Text)
{
    // An empty marker would match everywhere and is refused; a page shorter than the marker cannot
    // hold it.
    if (Marker.empty() || Page.size() < Marker.size())
        return false;
    // Each start position is compared character by character, so the cost grows with the page
    // length times the marker length.
    for (size_t i = 0; i + Marker.size() <= Page.size(); ++i) {
        size_t k = 0;
        while (k < Marker.size() && LowerAscii(Page[i + k]) == LowerAscii(Marker[k]))
            ++k;
        if (k == Marker.size()) {
            // Text is put in place once and not scanned again, so a marker inside Text causes no
            // second replacement.
            Page.replace(i, Marker.size(), Text);
            return true;
        }
    }
    return false;
}

