// Gallery pages: the page fragments and their escaping of names, the marker replacement, the
// letter-boxed pictures, and the three commands run over a gallery tree in a temporary folder.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QPlainTextEdit>

#include "AppTestUtil.h"
#include "EditTestUtil.h"
#include "GalleryPages.h"
#include "ImageCommands.h"
#include "WindowControls.h"
#include "Raster32.h"
#include "pixtaJPegExif.h"

namespace {

// ---- Fragments ----

TEST(GalleryFragments, PlainNamesGiveTheFixedFragmentsByteForByte)
{
    // The expected strings are compared whole, so any change to spacing, attribute order or
    // quoting in the fragment builders breaks this test. A plain name like "Trips" appears
    // unchanged in the label, in the pix_ and tmb_ folder paths, and in the title picture's alt
    // text.
    EXPECT_EQ(GalleryAlbumTile("Trips"),
              "\n<td bgcolor=#323296 align=center nowrap><br><table width=140 bgcolor=black cellspacing=0 cellpadding=10 "
              "border=0><tr><td bgcolor=black align=center><font size=2>Trips</font><br>&#160&#160<a "
              "href=\"pix_Trips/my_pixindex.html\"><img alt=\"\" border=0 width=90 height=90 src=\"tmb_Trips/_MAINIMAGE.JPG\" "
              "onmouseover=nereidFade(this,50,20,5) style=\"FILTER: alpha(opacity=100)\" "
              "onmouseout=nereidFade(this,100,20,5)></a>&#160&#160</td></tr></table><br></td>");
    EXPECT_EQ(GalleryRowBreak(), "\n</tr><tr>");
    // The click handler addresses the full-size copy one folder up, under pix_<album>. The src and
    // name use the bare file name, so the miniature must lie in the same folder as the album page.
    EXPECT_EQ(GalleryMiniatureLink("Trips", "img_01.JPG"),
              "\n<A onMouseover=\"\" onMouseout=\"ht2();\" onclick=\"javascript:tx('../pix_Trips/img_01.JPG');\" "
              "style=\"cursor:help\"><IMG src=\"img_01.JPG\" name=\"img_01.JPG\" width=80 height=80 border=1></A>");
    EXPECT_EQ(GalleryTitlePicture("Trips"),
              "\n<br>&#160&#160<img width=400 height=400 src=\"../pix_Trips/_MAINIMAGE.JPG\" name=\"mainpic1\" border=5  "
              "alt=\"Trips\">&#160&#160</td>");
}

TEST(GalleryFragments, NamesNeverAddMarkupOrScript)
{
    // Each case pairs an album name and a file name with substrings the joined page must hold.
    // Text and attribute values use HTML entities (&amp;, &lt;, &#39;, &quot;), while addresses
    // use percent-encoded UTF-8, so "ü" becomes %C3%BC and a space becomes %20.
    struct TCase {
        const char* Album;
        const char* File;
        std::vector<std::string> Contains;
    };
    const TCase cases[] = {
        {"Fun & <Games>", "a.jpg", {">Fun &amp; &lt;Games&gt;</font>", "pix_Fun%20%26%20%3CGames%3E/my_pixindex.html", "alt=\"Fun &amp; &lt;Games&gt;\""}},
        {"x", "it's.jpg", {"tx('../pix_x/it%27s.jpg')", "name=\"it&#39;s.jpg\"", "src=\"it%27s.jpg\""}},
        {"x", "q\"><img src=y onerror=alert(1)>.jpg",
         {"name=\"q&quot;&gt;&lt;img src=y onerror=alert(1)&gt;.jpg\"", "src=\"q%22%3E%3Cimg%20src%3Dy%20onerror%3Dalert%281%29%3E.jpg\""}},
        {"x", "javascript:alert(1)", {"src=\"javascript%3Aalert%281%29\""}},
        {"x", "a\\b');alert(1);//.jpg", {"tx('../pix_x/a%5Cb%27%29%3Balert%281%29%3B%2F%2F.jpg')"}},
        {"Zürich", "ü.jpg", {">Zürich</font>", "tmb_Z%C3%BCrich/", "src=\"%C3%BC.jpg\""}},
    };
    auto pageOf = [](const std::string& Album, const std::string& File) {
        return GalleryAlbumTile(Album) + GalleryMiniatureLink(Album, File) + GalleryTitlePicture(Album);
    };
    // The page built from harmless names is the reference. An escaped name may make the page
    // longer, but the count of each quote and bracket must stay the same as here.
    const std::string plain = pageOf("x", "a.jpg");
    for (const TCase& c : cases) {
        const std::string page = GalleryAlbumTile(c.Album) + GalleryMiniatureLink(c.Album, c.File) + GalleryTitlePicture(c.Album);
        for (const std::string& s : c.Contains)
            EXPECT_NE(page.find(s), std::string::npos) << c.File << " lacks " << s;
        // Each fragment holds exactly the tags and quotes of its fixed text.
        for (const char* bad : {"<Games>", "<img src=y", "');alert", "src=\"javascript:"})
            EXPECT_EQ(page.find(bad), std::string::npos) << c.File << " holds " << bad;
        // Counting characters also catches an unescaped quote or bracket that none of the bad
        // strings above would match. An apostrophe matters because the tx() argument is
        // single-quoted.
        for (const char ch : {'<', '>', '"', '\''})
            EXPECT_EQ(std::count(page.begin(), page.end(), ch), std::count(plain.begin(), plain.end(), ch)) << c.File << " " << ch;
    }
}

TEST(GalleryFragments, MarkersAreReplacedOnceWithoutRegardToCase)
{
    struct TCase {
        std::string Page;
        bool Found;
        std::string Result;
    };
    // The cases cover a marker in mixed case, two markers of which only the first is replaced, no
    // marker, a cut-off marker prefix and an empty page. When the marker is not found, the page is
    // left untouched.
    const TCase cases[] = {
        {"a<!insert_images_start>b", true, "aXb"},
        {"a<!INSERT_Images_START>b", true, "aXb"},
        {"<!insert_images_start><!insert_images_start>", true, "X<!insert_images_start>"},
        {"no marker here", false, "no marker here"},
        {"<!insert_images_star", false, "<!insert_images_star"},
        {"", false, ""},
    };
    for (const TCase& c : cases) {
        std::string page = c.Page;
        // ReplaceFirstMarker edits the page in place and returns whether it found the marker.
        EXPECT_EQ(ReplaceFirstMarker(page, GalleryImagesMarker, "X"), c.Found) << c.Page;
        EXPECT_EQ(page, c.Result);
    }
}

// Each case letter-boxes a W by H photo into a Side by Side square. For 300x600 into 400, the
// scale is 400/600, so the photo becomes 200x400 and is centred with 100 fill columns on each
// side. Only the photo's centre and the middle of each margin are probed, so the edges of the
// Photo rectangle need only be close.
TEST(GalleryPictures, PhotosAreLetterBoxedIntoTheSquare)
{
    struct TCase {
        int W, H, Side;
        TRect Photo;  // where the photo lands
    };
    const TCase cases[] = {
        {300, 600, 400, {100, 0, 300, 400}},
        {600, 300, 400, {0, 100, 400, 300}},
        {4000, 3000, 160, {0, 20, 160, 139}},
        {50, 50, 80, {0, 0, 80, 80}},
    };
    // The margin pixels are compared whole, alpha included, so the fill must be written exactly as
    // given. The photo pixels are compared with alpha masked off.
    const TColor32 fill = 0x00111111;
    for (const TCase& c : cases) {
        TBitmap32 photo;
        photo.SetSize(c.W, c.H);
        photo.Clear(0xFFFF0000u);
        TBitmap32 out;
        LetterboxIntoFrame(true, c.Side, c.Side, fill, sfLanczos, photo, out);
        ASSERT_EQ(out.Width(), c.Side);
        ASSERT_EQ(out.Height(), c.Side);
        // For the 300x600 case this probes (200, 200), which lies inside the photo.
        const int cx = (c.Photo.Left + c.Photo.Right) / 2, cy = (c.Photo.Top + c.Photo.Bottom) / 2;
        EXPECT_EQ(out.Pixel(cx, cy) & 0x00FFFFFFu, 0x00FF0000u) << c.W << "x" << c.H;
        // The margins are probed at half their width from each edge; with Left 100, these are
        // columns 50 and 349.
        if (c.Photo.Left > 0) {
            EXPECT_EQ(out.Pixel(c.Photo.Left / 2, cy), fill);
            EXPECT_EQ(out.Pixel(c.Side - 1 - c.Photo.Left / 2, cy), fill);
        }
        if (c.Photo.Top > 0) {
            EXPECT_EQ(out.Pixel(cx, c.Photo.Top / 2), fill);
            EXPECT_EQ(out.Pixel(cx, c.Side - 1), fill);
        }
    }
    // Source and destination may be the same bitmap.
    TBitmap32 same;
    same.SetSize(30, 60);
    same.Clear(0xFF00FF00u);
    // The bitmap here is both source and destination. A 30x60 photo into 80 becomes 40x80, placed
    // at columns 20 to 60, so column 2 must hold the fill and (40, 40) must be green.
    LetterboxIntoFrame(true, 80, 80, fill, sfLanczos, same, same);
    EXPECT_EQ(same.Width(), 80);
    EXPECT_EQ(same.Pixel(40, 40) & 0x00FFFFFFu, 0x0000FF00u);
    EXPECT_EQ(same.Pixel(2, 40), fill);
}

// ---- The commands over a gallery tree ----

class GalleryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root is a "gallery" folder in the fixture's temporary directory and ends in a separator.
        // Tree derives every source, destination, template and page path from it.
        Root = TFormFixture::AddTrailingSeparator(F.Dir.File("gallery"));
        Tree.Root = Root;
        ::mkdir(Root.c_str(), 0755);
    }
    // This builds a new form each time it is called and replaces any earlier one. The form is
    // shown and activated before its gallery is pointed at Root, and every Click needs it.
    TForm1& Start()
    {
        Form = std::make_unique<TForm1>(F.Info());
        Form->show();
        Form->FormActivate(Form.get());
        Form->Gallery.SetRoot(Root);
        return *Form;
    }
    // Calling mkdir on a folder that already exists just fails, so Album can call Source again and
    // again.
    void Source() { ::mkdir(Tree.SourceFolder().c_str(), 0755); }
    // The returned path ends in "/", so callers append file names to it directly.
    std::string Album(const std::string& Name)
    {
        Source();
        const std::string a = Tree.SourceFolder() + Name + "/";
        ::mkdir(a.c_str(), 0755);
        return a;
    }
    void Write(const std::string& Path, const std::string& Text) { WriteFileAtomically(Path, Text.data(), Text.size()); }
    // The bytes are returned unchanged, so a "\r\n" written by a template compares exactly.
    static std::string Read(const std::string& Path)
    {
        const std::vector<uint8_t> b = ReadFileBytes(Path);
        return std::string(b.begin(), b.end());
    }
    // This writes a W by H image of one colour at quality 95, with an empty segment structure.
    // ASSERT_TRUE inside a void helper ends only the helper, not the calling test.
    static void Jpeg(const std::string& Path, int W, int H, uint32_t Colour)
    {
        std::vector<uint32_t> px(static_cast<size_t>(W) * H, Colour);
        ASSERT_TRUE(SaveJpegPixelsKeepSegments(Path, 95, px.data(), W, H, tJPegStructure{}));
    }
    // The commands write their progress lines into Memo2.
    std::string Log() const { return Form->Memo2->toPlainText().toStdString(); }

    TFormFixture F;
    std::unique_ptr<TForm1> Form;
    std::string Root;
    TGalleryTree Tree;
};

TEST_F(GalleryCommands, TheMenuShowsOnlyWithTheHomepageOption)
{
    // Each pair gives the command-line parameters and whether the HOMEPAGE1 item must be visible.
    for (const auto& [params, visible] : {std::pair{std::vector<std::string>{}, false},
                                          std::pair{std::vector<std::string>{"-HomePage"}, true}}) {
        Form = std::make_unique<TForm1>(F.Info(params));
        Form->show();
        Form->FormActivate(Form.get());
        EXPECT_EQ(Form->Item(mi::HOMEPAGE1).Visible(), visible);
    }
}

TEST_F(GalleryCommands, AMissingSourceFolderSaysError)
{
    TForm1& f = Start();
    for (const TMenuId item : {mi::createpictures1, mi::createindex1, mi::createsubindex1}) {
        // The prompts are cleared before each command, so each command alone must report exactly
        // "error".
        F.Prompter.Prompts.clear();
        f.Click(item);
        EXPECT_EQ(F.Prompter.Messages(), std::vector<std::string>{"error"}) << item;
    }
    // No command may create the destination folder when it fails.
    EXPECT_FALSE(DirectoryExists(Tree.DestinationFolder()));
}

TEST_F(GalleryCommands, TheMainPageHoldsFourTilesARow)
{
    struct TCase {
        std::vector<std::string> Albums;
        std::string Tiles;
    };
    // This builds the expected run of tiles, with a row break after tile number BreakAfter. A
    // value of -1 is never reached, so no break is added.
    auto tiles = [](std::initializer_list<const char*> Names, int BreakAfter) {
        std::string t;
        int n = 0;
        for (const char* a : Names) {
            t += GalleryAlbumTile(a);
            if (++n == BreakAfter)
                t += GalleryRowBreak();
        }
        return t;
    };
    const TCase cases[] = {
        {{"a1", "a2", "a3", "a4"}, tiles({"a1", "a2", "a3", "a4"}, -1)},
        {{"a1", "a2", "a3", "a4", "a5"}, tiles({"a1", "a2", "a3", "a4", "a5"}, 4)},
        {{"a1", "a2", "a3", "a4", "a5", "a6"}, tiles({"a1", "a2", "a3", "a4", "a5", "a6"}, 4)},
    };
    TForm1& f = Start();
    Source();
    // The uppercase first marker is replaced, and the lowercase second one stays as it is. The
    // file notes.txt must not produce a tile.
    Write(Tree.MainTemplate(), "<html><!INSERT_DIRECTORIES_START>|<!insert_directories_start></html>\r\n");
    Write(Tree.SourceFolder() + "notes.txt", "a file is no album");
    // Album folders stay between cases. Each case lists a superset of the previous one, so the
    // source folder holds exactly c.Albums when the index is made.
    for (const TCase& c : cases) {
        for (const std::string& a : c.Albums)
            Album(a);
        f.Click(mi::createindex1);
        EXPECT_EQ(Read(Tree.MainPage()), "<html>" + c.Tiles + "|<!insert_directories_start></html>\r\n") << c.Albums.size();
        // The log line gives the album name, two spaces, then its full path.
        EXPECT_NE(Log().find("HOMEPAGE DIR2: a1  " + Tree.SourceFolder() + "a1"), std::string::npos);
    }
    // After the command, the directory list box shows the source folder.
    EXPECT_EQ(f.DirectoryListBox1->Directory(), Tree.SourceFolder());
}

TEST_F(GalleryCommands, PicturesAreWrittenForEveryPhotoThatLoads)
{
    const std::string trip = Album("Trip");
    Album("Zempty");
    // The test uses a portrait JPEG, a title image, a PNG and a file that is not a picture, plus
    // the empty album Zempty.
    Jpeg(trip + "portrait.jpg", 300, 600, 0xFFFF0000u);
    Jpeg(trip + "_MAINIMAGE.JPG", 200, 100, 0xFF0000FFu);
    {
        QImage png(120, 80, QImage::Format_RGB32);
        png.fill(QColor(0, 255, 0));
        ASSERT_TRUE(png.save(QString::fromStdString(trip + "photo.png"), "PNG"));
    }
    Write(trip + "broken.jpg", "this is no picture");
    TForm1& f = Start();
    // Only the album folders are made: without the destination folder the first save fails.
    EXPECT_THROW(f.Click(mi::createpictures1), EFCreateError);
    ::mkdir(Tree.DestinationFolder().c_str(), 0755);
    // Once the destination folder exists, the same command runs with no prompt.
    f.Click(mi::createpictures1);
    EXPECT_TRUE(F.Prompter.Prompts.empty());

    struct TCase {
        const char* Name;
        int Side;
        const char* Folder;
    };
    // Each case names a source file, the expected square side and the folder it goes to: pix_
    // holds 400 pixels, tmb_ holds 80.
    for (const TCase& c : {TCase{"portrait.jpg", 80, "tmb_Trip/"}, TCase{"portrait.jpg", 400, "pix_Trip/"},
                           TCase{"_MAINIMAGE.JPG", 80, "tmb_Trip/"}, TCase{"photo.png", 400, "pix_Trip/"},
                           TCase{"photo.png", 80, "tmb_Trip/"}}) {
        const std::string path = Tree.DestinationFolder() + c.Folder + c.Name;
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        ASSERT_GT(bytes.size(), 2u) << path;
        // 0xFF 0xD8 is the JPEG start-of-image marker, so the PNG's copy is also a JPEG.
        EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xD8) << path << ": every picture is a JPEG file, whatever its name";
        TBitmap32 b;
        tJPegStructure s;
        ASSERT_TRUE(ReadJpegFile(path, 0, &b, s));
        EXPECT_EQ(b.Width(), c.Side);
        EXPECT_EQ(b.Height(), c.Side);
        if (std::string(c.Name) == "portrait.jpg" && c.Side == 400) {
            // The portrait photo stands 200 pixels wide in the middle, the fill colour at both sides.
            auto near = [](uint32_t P, int R, int G, int B) {
                return std::abs(static_cast<int>((P >> 16) & 255) - R) < 12 && std::abs(static_cast<int>((P >> 8) & 255) - G) < 12 &&
                       std::abs(static_cast<int>(P & 255) - B) < 12;
            };
            EXPECT_TRUE(near(b.Pixel(50, 200), 17, 17, 17));
            EXPECT_TRUE(near(b.Pixel(200, 200), 255, 0, 0));
            EXPECT_TRUE(near(b.Pixel(350, 200), 17, 17, 17));
        }
    }
    // A file that does not load never gets the previous photo written under its name.
    EXPECT_FALSE(FileExists(Tree.DestinationFolder() + "tmb_Trip/broken.jpg"));
    EXPECT_FALSE(FileExists(Tree.DestinationFolder() + "pix_Trip/broken.jpg"));
    // An album without photos gets no folders.
    EXPECT_FALSE(DirectoryExists(Tree.DestinationFolder() + "tmb_Zempty"));
    EXPECT_NE(Log().find("save2 done: " + Tree.DestinationFolder() + "pix_Trip/portrait.jpg"), std::string::npos);
}

// The gallery never writes into its source folder: a photo cut off, or one that another program is
// still writing or replaces, stays as it is or as that program leaves it. A photo that decodes only
// in part still gets its pictures, and the log names it as damaged.
TEST_F(GalleryCommands, APhotoBeingWrittenOrCutOffIsNamedAndLeftAsItIs)
{
    TForm1& f = Start();
    ::mkdir(Tree.DestinationFolder().c_str(), 0755);
    // For each way another writer can be working on a.jpg, the whole cycle runs from clean
    // folders.
    for (const TPhotoBeside::TKind kind : TPhotoBeside::Kinds) {
        SCOPED_TRACE(TPhotoBeside::Name(kind));
        ::system(("rm -rf '" + Tree.SourceFolder() + "' '" + Tree.DestinationFolder() + "'*").c_str());
        const std::string trip = Album("Trip");
        TPhotoBeside photo(kind, trip + "a.jpg", TEditFixture::CameraPhoto(oriNormal),
                           TEditFixture::CameraPhoto(oriNormal, 80, 48));
        // The log is cleared so that the "damaged" check below sees only this round.
        f.ClearLog();
        f.Click(mi::createpictures1);
        // The gallery does not wait, so the writer should have gone on only for kinds that go on
        // without being waited for, and never when it is paused.
        EXPECT_EQ(photo.WentOn(), kind != TPhotoBeside::Paused && !TPhotoBeside::GoesOnWhileWaitedFor(kind))
            << "the gallery replaces nothing, so it waits for nothing";
        photo.Finish();
        // After Finish, the source file must equal what the writer left, which shows the gallery
        // wrote nothing into it.
        EXPECT_EQ(ReadFileBytes(trip + "a.jpg"), photo.Expected());
        for (const char* picture : {"tmb_Trip/a.jpg", "pix_Trip/a.jpg"})
            EXPECT_TRUE(FileExists(Tree.DestinationFolder() + picture)) << picture;
        // The "damaged" line is expected exactly for the cut kinds. It names the album folder
        // without its trailing "/", then a space, then the file name.
        const bool cut = TPhotoBeside::Cut(kind);
        EXPECT_EQ(Log().find("damaged: " + trip.substr(0, trip.size() - 1) + " a.jpg (only part of it could be decoded; "
                             "its pictures show the rest grey)") != std::string::npos,
                  cut)
            << Log();
    }
}

// Each picture is a save of new pixels: its EXIF data states its own size, the larger one carries a
// thumbnail made from it and the miniature none, no other picture of the camera's (maker-note
// preview, Photoshop thumbnail) stays, and the rest of the camera's metadata is kept.
TEST_F(GalleryCommands, PicturesDescribeTheirOwnPixels)
{
    const std::string trip = Album("Trip");
    const fx::Bytes preview = fx::EncodedPicture(48, 32, 0xFF0000FFu), thumbnail = fx::EncodedPicture(24, 16, 0xFF0000FFu);
    // The camera's EXIF states a size of 300x200 and carries the blue preview and thumbnail.
    const fx::TMakerNoteExif exif = fx::MakerNoteExif(fx::nkOwnTiffHeader, preview, thumbnail, "Camera", 300, 200);
    const fx::Bytes iptc = fx::PhotoshopResource(0x0404, "", {0x1C, 2, 5, 0, 1, 'a'});
    std::vector<uint32_t> red(300 * 200, 0xFFFF0000u);
    // The red 300x200 photo gets an APP1 (EXIF), an APP13 (Photoshop, with IPTC and the blue
    // thumbnail) and a COM segment grafted in.
    fx::WriteBytes(trip + "photo.jpg",
                   fx::Graft(TJPEGImage::EncodePixels(red.data(), 300, 200, 90),
                             {fx::Seg(0xE1, exif.Payload),
                              fx::Seg(0xED, fx::PhotoshopPayload(fx::Cat({iptc, fx::PhotoshopThumbnail(preview)}))),
                              fx::Seg(0xFE, fx::Str("a comment"))}));
    ::mkdir(Tree.DestinationFolder().c_str(), 0755);
    TForm1& f = Start();
    f.Click(mi::createpictures1);
    EXPECT_TRUE(F.Prompter.Prompts.empty());

    // The pix_ copy must carry a thumbnail made from it; the tmb_ copy must carry none.
    for (const auto& [folder, side, withThumbnail] : {std::tuple{"pix_Trip/", 400, true}, std::tuple{"tmb_Trip/", 80, false}}) {
        SCOPED_TRACE(folder);
        const fx::Bytes file = ReadFileBytes(Tree.DestinationFolder() + folder + "photo.jpg");
        const tJPegStructure s = fx::Scan(file);
        const tExifTags tags = fx::TagsOf(s);
        for (const uint16_t tag : {tagPixelXDimension, tagPixelYDimension}) {
            ASSERT_NE(fx::FindTag(tags, tag), nullptr);
            // The dimension tags must give the new side, not the camera's 300x200.
            EXPECT_EQ(fx::FindTag(tags, tag)->Value, TExifValue{int64_t{side}});
        }
        const std::vector<TEmbeddedPicture> pictures = PicturesIn(file);
        // The first embedded picture is the main image, and a second one may only be the new
        // thumbnail.
        ASSERT_EQ(pictures.size(), withThumbnail ? 2u : 1u) << "the picture and the thumbnail made from it";
        EXPECT_EQ(pictures[0].Width, side);
        TBitmap32 made;
        tJPegStructure scratch;
        EXPECT_EQ(LoadExifThumbnail(s, &made, scratch), withThumbnail);
        if (withThumbnail) {
            EXPECT_EQ(made.Width(), made.Height()) << "the thumbnail of a square picture";
            // The photo (red) in the middle, not the camera's blue preview.
            EXPECT_GT(made.Pixel(made.Width() / 2, made.Height() / 2) >> 16 & 0xFF, 200u);
        }
        EXPECT_EQ(fx::FindTag(tags, tagMake)->Value, TExifValue{std::string("Camera")});
        EXPECT_EQ(fx::FindTag(tags, tagUserComment)->Value, TExifValue{std::string("the comment after")});
        std::vector<fx::Bytes> payloads;
        for (const tmarker& m : s.Markers)
            if (m.Code == 0xED || m.Code == 0xFE)
                payloads.push_back(m.Data);
        // Only the IPTC resource stays in the Photoshop segment, its thumbnail resource is gone,
        // and the comment is kept after it, in that order.
        EXPECT_EQ(payloads, (std::vector<fx::Bytes>{fx::PhotoshopPayload(iptc), fx::Str("a comment")}));
    }
}

TEST_F(GalleryCommands, AlbumPagesListTheMiniaturesAndStopAtAnAlbumWithoutPictures)
{
    const std::string fun = Album("Fun & <Games>");
    Album("Zempty");
    Write(Tree.AlbumTemplate(), "<body><!insert_mainimage_start><hr><!Insert_Images_Start></body>");
    // The files hold only "x" and are not real images. Three have picture extensions in varied
    // case, and notes.txt does not.
    for (const char* name : {"a.jpg", "it's.JPG", "q\"><img src=y onerror=alert(1)>.png", "notes.txt"})
        Write(fun + name, "x");
    ::mkdir(Tree.DestinationFolder().c_str(), 0755);
    ::mkdir(Tree.PictureFolder("Fun & <Games>").c_str(), 0755);
    TForm1& f = Start();
    // The command stops with this exception at Zempty, whose picture folder was never made. The
    // earlier album's page is already written by then.
    EXPECT_THROW(f.Click(mi::createsubindex1), EFCreateError);

    const std::string page = Read(Tree.AlbumPage("Fun & <Games>"));
    const std::string album = "Fun & <Games>";
    // The title picture replaces the first marker, and the miniatures fill the mixed-case second
    // one, in file order; notes.txt gets no link.
    EXPECT_EQ(page, "<body>" + GalleryTitlePicture(album) + "<hr>" + GalleryMiniatureLink(album, "a.jpg") +
                        GalleryMiniatureLink(album, "it's.JPG") +
                        GalleryMiniatureLink(album, "q\"><img src=y onerror=alert(1)>.png") + "</body>");
    EXPECT_EQ(page.find("<img src=y"), std::string::npos);
    EXPECT_EQ(page.find("<Games>"), std::string::npos);
    EXPECT_FALSE(FileExists(Tree.AlbumPage("Zempty")));
}

// Every address a page holds, as a browser reads it from the page: the attribute's value with its
// character references resolved.
std::vector<std::string> PageAddresses(const std::string& Page)
{
    std::vector<std::string> out;
    // Only double-quoted href and src values are captured, matching how the fragments quote them;
    // the match ignores case.
    static const QRegularExpression attr(R"re(\b(?:href|src)\s*=\s*"([^"]*)")re", QRegularExpression::CaseInsensitiveOption);
    const QByteArray bytes(Page.data(), static_cast<qsizetype>(Page.size()));
    auto it = attr.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext()) {
        std::string v = it.next().captured(1).toStdString();
        // "&amp;" is resolved last, so "&amp;lt;" becomes "&lt;" rather than "<".
        for (const auto& [ref, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
            for (size_t at = v.find(ref); at != std::string::npos; at = v.find(ref, at + 1))
                v.replace(at, std::string(ref).size(), ch);
        out.push_back(v);
    }
    return out;
}

// The file a relative address names, seen from the folder of its page (which ends in "/").
std::string ResolvedPath(std::string Folder, const std::string& Address)
{
    // The address is percent-decoded first. Each leading "../" then drops the last folder:
    // "/g/dest/pix_A/" with "../tmb_A/x.jpg" gives "/g/dest/tmb_A/x.jpg".
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(Address));
    std::string rest = decoded.toStdString();
    while (rest.rfind("../", 0) == 0) {
        rest.erase(0, 3);
        Folder.pop_back();
        Folder.erase(Folder.rfind('/') + 1);
    }
    return Folder + rest;
}

TEST_F(GalleryCommands, EveryLinkAndPictureOfEveryPageNamesAWrittenFile)
{
    // The names hold '#', '&', '%', an apostrophe and UTF-8, so both the entity and the percent
    // coding must hold up all the way to the written files.
    const std::vector<std::string> albums = {"Summer 2005", "#1 & more", "100% fun", "Z\xC3\xBCrich", "it's"};
    const std::vector<std::string> photos = {"beach #2.jpg", "50%.jpg", "a&b c.jpg", "\xC3\xA9t\xC3\xA9.jpg"};
    for (const std::string& a : albums) {
        const std::string folder = Album(a);
        Jpeg(folder + GalleryTitlePictureName, 40, 30, 0xFF0000FFu);
        for (const std::string& p : photos)
            Jpeg(folder + p, 30, 40, 0xFFFF0000u);
    }
    Write(Tree.MainTemplate(), "<html><body><table><tr><!insert_directories_start></tr></table></body></html>\n");
    Write(Tree.AlbumTemplate(), "<html><body><!insert_mainimage_start><br><!insert_images_start></body></html>\n");
    ::mkdir(Tree.DestinationFolder().c_str(), 0755);
    TForm1& f = Start();
    // The pictures are made first, so the miniatures and title pictures the indexes point to
    // exist.
    for (const TMenuId command : {mi::createpictures1, mi::createindex1, mi::createsubindex1})
        f.Click(command);
    ASSERT_TRUE(F.Prompter.Prompts.empty());

    std::vector<std::string> pages = {Tree.MainPage()};
    for (const std::string& a : albums)
        pages.push_back(Tree.AlbumPage(a));
    for (const std::string& page : pages) {
        ASSERT_TRUE(FileExists(page)) << page;
        const std::vector<std::string> addresses = PageAddresses(Read(page));
        // The main page: a link and a picture per album; an album page: its title picture and one
        // picture per photo.
        const size_t want = page == Tree.MainPage() ? 2 * albums.size() : 1 + photos.size() + 1;
        EXPECT_EQ(addresses.size(), want) << page;
        // This is the page's own folder, ending in "/", from which its relative addresses are
        // resolved.
        const std::string folder = page.substr(0, page.rfind('/') + 1);
        for (const std::string& address : addresses)
            EXPECT_TRUE(FileExists(ResolvedPath(folder, address))) << page << ": " << address << " -> " << ResolvedPath(folder, address);
    }
}

}  // namespace
