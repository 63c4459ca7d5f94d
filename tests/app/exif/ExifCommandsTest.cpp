// The EXIF/IPTC menu on the main window: which images each command refuses and with which message,
// removing the embedded thumbnail (twice) and every other picture of the photo, and the dump lines
// of IPTC datasets and EXIF entries.
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "../../formats/CraftedSaves.h"
#include "ContactSheet.h"
#include "EditTestUtil.h"
#include "ExifDump.h"
#include "Unit8_IptcFields.h"
#include "WindowControls.h"

namespace {

const TMenuId Commands[] = {mi::EXIF_RemoveEmbeddedThumbnail1, mi::EXIF_EditIPTCData1, mi::EXIF_ViewEXIFDump1};

fx::Bytes IptcDataset(uint8_t Record, uint8_t Number, const std::string& Value)
{
    return fx::Cat({fx::Bytes{0x1C, Record, Number, static_cast<uint8_t>(Value.size() >> 8), static_cast<uint8_t>(Value.size())},
                    fx::Str(Value)});
}

class TExifCommands : public TEditFixture {
protected:
    std::string LastMessage() const { return Fx.Prompter.Messages().empty() ? std::string() : Fx.Prompter.Messages().back(); }
    std::vector<std::string> DumpLines() const
    {
        std::vector<std::string> lines;
        for (const QString& l : F->Memo3->toPlainText().split(QLatin1Char('\n')))
            lines.push_back(l.toStdString());
        return lines;
    }
    // A camera file with an embedded thumbnail in IFD1.
    // A JPEG whose EXIF segment (doubled with Segments 2, as some tools write it) holds a thumbnail.
    void WriteCameraJpeg(const std::string& Name, int Segments = 1)
    {
        const fx::Bytes thumb = fx::EncodedPicture(16, 12);
        const fx::Bytes exif = fx::Seg(0xE1, fx::TExifWriter(false).Payload(
                                                 {fx::TIfd{{fx::Short(tagOrientation, 1)}, 1},
                                                  fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                                                            fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}}}));
        const fx::Bytes picture = fx::EncodedPicture(32, 16);
        WriteFileAtomically(Folder + Name, Segments == 1 ? fx::Graft(picture, {exif}) : fx::Graft(picture, {exif, exif}));
    }
};

TEST_F(TExifCommands, OtherKindsAndGeneratedImagesAreRefusedWithTheirMessages)
{
    WritePng("p.png", {qRgb(1, 2, 3)}, 1, 1);
    Load("p.png");
    ASSERT_EQ(F->MainImage.ImageKind, ikPng);
    for (const TMenuId c : Commands) {
        F->Click(c);
        EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo valid JPEG Exif File found.") << c;
    }

    F->ChangeDirectory(Folder, true, false);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
    const std::pair<TMenuId, const char*> own[] = {
        {mi::EXIF_RemoveEmbeddedThumbnail1, "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.."},
        {mi::EXIF_EditIPTCData1, "EXIF/IPTC\n\r\n\rNo IPTC Segment found."},
        {mi::EXIF_ViewEXIFDump1, "EXIF/IPTC\n\r\n\rNo EXIF Segment found."},
    };
    for (const auto& [item, message] : own) {
        F->Click(item);
        EXPECT_EQ(LastMessage(), message) << item;
    }
    EXPECT_FALSE(F->MainImage.Modified);
}

TEST_F(TExifCommands, AnIptcSegmentWithoutDatasetsIsReportedEmpty)
{
    // The header and one fill byte: a segment that is read and holds no dataset.
    const fx::Bytes app13 = fx::Str(std::string("Photoshop 3.0\0\0", 15));
    WriteFileAtomically(Folder + "e.jpg", fx::Graft(fx::EncodedPicture(16, 8), {fx::Seg(0xED, app13)}));
    Load("e.jpg");
    F->Click(mi::EXIF_EditIPTCData1);
    EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rEmpty IPTC Segment found.");
    EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtError);
    EXPECT_FALSE(F->Panel12->isVisible());
}

// Every EXIF segment's thumbnail goes: one left in a second segment would still show the picture
// in the file the user shares.
TEST_F(TExifCommands, RemovingTheThumbnailTwiceReportsTheSecondAndLeavesTheImageUnmodified)
{
    for (int segments : {1, 2}) {
        WriteCameraJpeg("cam.jpg", segments);
        Load("cam.jpg");
        TBitmap32 thumb;
        tJPegStructure thumbStructure;
        ASSERT_TRUE(LoadExifThumbnail(F->MainImage.JPegStructure, &thumb, thumbStructure)) << segments;

        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed.") << segments;
        EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtInformation) << segments;
        EXPECT_TRUE(F->MainImage.Modified) << segments;
        EXPECT_FALSE(LoadExifThumbnail(F->MainImage.JPegStructure, &thumb, thumbStructure)) << segments;

        F->MainImage.Modified = false;
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.") << segments;
        EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtError) << segments;
        EXPECT_FALSE(F->MainImage.Modified) << segments;
        EXPECT_TRUE(F->MainImage.JPegStructure.Valid) << segments;
    }
}

// On a photo without an EXIF thumbnail the command removes each other picture of the photo that a
// save of new pixels clears, says so, and the saved file holds no picture but its own: an MPF
// file's second picture or a gain map with the index that names it, a picture appended after the
// end, an XMP or a Photoshop thumbnail. Only a photo that holds none of them is told that none was
// found, and a second removal, also after the save, finds none.
TEST_F(TExifCommands, RemovingTheThumbnailTakesEveryOtherPictureAndFindsNoneOnlyWhereThereIsNone)
{
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    const fx::Bytes other = fx::EncodedPicture(24, 12, 0xFF808080);
    const fx::Bytes mpf = fx::Cat({fx::Str(std::string("MPF\0", 4)), fx::Str("MM"), {0, 42}, fx::Be32(8), fx::Bytes(30, 0)});
    const fx::Bytes gainMap =
        fx::Graft(other, {fx::Seg(0xE1, fx::XmpPayload("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                                                       "1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:hdrgm=\"http://ns.adobe."
                                                       "com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/></rdf:RDF></x:xmpmeta>"))});
    const std::string xmpThumbnail =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"><xmp:Rating>3</xmp:Rating><xmp:Thumbnails><rdf:Alt>"
        "<rdf:li rdf:parseType=\"Resource\"><xmpGImg:image>" +
        fx::Base64(other) + "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta>";
    fx::Bytes noPicture(64, 0);
    for (const fx::TLookAlike& l : fx::PicturesAndLookAlikes())
        if (!l.Picture)
            noPicture = fx::Cat({noPicture, l.Content});
    struct TCase {
        const char* What;
        std::vector<fx::Bytes> Segments;  // after the start of image
        fx::Bytes After;                  // after the end of image
        bool Found;
    };
    const TCase cases[] = {
        {"an MPF file's second picture", {fx::Seg(0xE2, mpf)}, other, true},
        {"a gain map behind an MPF index", {fx::Seg(0xE2, mpf)}, gainMap, true},
        {"a picture appended after the end", {}, other, true},
        {"an XMP thumbnail", {fx::Seg(0xE1, fx::XmpPayload(xmpThumbnail))}, {}, true},
        {"a Photoshop thumbnail", {fx::Seg(0xED, fx::PhotoshopPayload(fx::PhotoshopThumbnail(other)))}, {}, true},
        {"no other picture", {CommentSegment()}, {}, false},
        {"bytes after the end that hold no picture", {CommentSegment()}, noPicture, false},
    };
    // Bytes of the other picture as stored, and as base64 text: no saved file may hold them.
    const fx::Bytes stored(other.end() - 20, other.end() - 2);
    const std::string text = fx::Base64(other).substr(40, 40);
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fx::Bytes picture = fx::Graft(fx::EncodedPicture(32, 16), {});
        fx::Bytes file(picture.begin(), picture.begin() + 2);
        for (const fx::Bytes& s : c.Segments)
            file.insert(file.end(), s.begin(), s.end());
        file = fx::Cat({file, fx::Bytes(picture.begin() + 2, picture.end()), c.After});
        const std::string name = "o" + std::to_string(n++) + ".jpg";
        WriteFileAtomically(Folder + name, file);
        Load(name);
        ASSERT_EQ(F->MainImage.ImageKind, ikJpeg);
        Fx.Prompter.Prompts.clear();
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        if (!c.Found) {
            EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{"EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found."});
            EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtError);
            EXPECT_FALSE(F->MainImage.Modified);
            continue;
        }
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{"EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed."});
        EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtInformation);
        EXPECT_TRUE(F->MainImage.Modified);
        if (!F->MainImage.Modified)
            continue;
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.") << "a second time";

        F->Click(mi::FILE_SaveImage1);
        EXPECT_FALSE(F->MainImage.Modified) << "saved";
        const fx::Bytes saved = ReadFileBytes(Folder + name);
        EXPECT_EQ(PicturesIn(saved).size(), 1u) << "a picture besides the file's own";
        EXPECT_EQ(std::search(saved.begin(), saved.end(), stored.begin(), stored.end()), saved.end());
        EXPECT_EQ(std::search(saved.begin(), saved.end(), text.begin(), text.end()), saved.end());
        EXPECT_EQ(std::search(saved.begin(), saved.end(), mpf.begin(), mpf.begin() + 4), saved.end()) << "an MPF index";
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.") << "after the save";
        EXPECT_FALSE(F->MainImage.Modified);
    }

    // A save of an edit writes nothing after the end either: the command then finds nothing there.
    WriteFileAtomically(Folder + "e.jpg", fx::Cat({fx::Graft(fx::EncodedPicture(32, 16), {}), other}));
    Load("e.jpg");
    F->Click(mi::IMAGE_Invert1);
    F->Click(mi::FILE_SaveImage1);
    ASSERT_FALSE(F->MainImage.Modified);
    ASSERT_EQ(PicturesIn(ReadFileBytes(Folder + "e.jpg")).size(), 1u);
    F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
    EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.") << "after the save of an edit";
    EXPECT_FALSE(F->MainImage.Modified);
}

TEST_F(TExifCommands, TheIptcDumpListsEveryDatasetButDatasetZero)
{
    const fx::Bytes datasets =
        fx::Cat({IptcDataset(2, 0, std::string("\0\4", 2)), IptcDataset(2, 5, "Harbour"), IptcDataset(2, 120, "<b>boats</b>")});
    const fx::Bytes app13 = fx::Cat({fx::Str(std::string("Photoshop 3.0\0", 14)), datasets});
    WriteFileAtomically(Folder + "i.jpg", fx::Graft(fx::EncodedPicture(16, 8), {fx::Seg(0xED, app13)}));
    Load("i.jpg");
    F->Click(mi::EXIF_EditIPTCData1);
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "IPTC Data Segment Dump");
    EXPECT_EQ(lines[1], "Filename: i.jpg");
    EXPECT_EQ(lines[2], SeparatorLine);
    EXPECT_EQ(lines[3], "Tag #5\t Name: " + IptcDatasetName(2, 5) + "\t\t Value: Harbour");
    // Text from the file stays text: no markup is interpreted.
    EXPECT_EQ(lines[4], "Tag #120\t Name: " + IptcDatasetName(2, 120) + "\t\t Value: <b>boats</b>");
    EXPECT_TRUE(F->Panel12->isVisible());

    // A segment with the header and no datasets, and a file without one.
    for (const auto& [bytes, message] :
         {std::pair{fx::Graft(fx::EncodedPicture(16, 8), {fx::Seg(0xED, fx::Str(std::string("Photoshop 3.0\0", 14)))}),
                    "EXIF/IPTC\n\r\n\rNo IPTC Segment Data found."},
          std::pair{fx::EncodedPicture(16, 8), "EXIF/IPTC\n\r\n\rNo IPTC Segment Data found."}}) {
        WriteFileAtomically(Folder + "j.jpg", bytes);
        Load("j.jpg");
        F->Click(mi::EXIF_EditIPTCData1);
        EXPECT_EQ(LastMessage(), message);
    }
}

// A segment of thousands of datasets (six bytes each) is dumped in one change of the memo: line by
// line, the memo laid out every line as it came, and a file of a million datasets took minutes.
TEST_F(TExifCommands, TheIptcDumpOfManyDatasetsChangesTheMemoOnce)
{
    fx::Bytes app13 = fx::Str(std::string("Photoshop 3.0\0", 14));
    for (int i = 0; i < 5000; ++i) {
        const fx::Bytes d = IptcDataset(2, 25, std::string(1, char('a' + i % 26)));
        app13.insert(app13.end(), d.begin(), d.end());
    }
    WriteFileAtomically(Folder + "many.jpg", fx::Graft(fx::EncodedPicture(16, 8), {fx::Seg(0xED, app13)}));
    Load("many.jpg");
    int changes = 0;
    QObject::connect(F->Memo3->document(), &QTextDocument::contentsChange, F->Memo3, [&changes] { ++changes; });
    F->Click(mi::EXIF_EditIPTCData1);
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 5003u);
    EXPECT_EQ(lines[5002], "Tag #25\t Name: " + IptcDatasetName(2, 25) + "\t\t Value: " + std::string(1, char('a' + 4999 % 26)));
    // Emptied, the three head lines, the datasets: a handful of changes, not one per dataset.
    EXPECT_LE(changes, 10) << "the memo changed " << changes << " times";
}

TEST_F(TExifCommands, TheExifDumpListsEveryEntryWithItsValueByKind)
{
    const fx::Bytes exif = fx::TExifWriter(false).Payload(fx::One({
        fx::Ascii(tagMake, "Maker"),
        fx::Short(tagOrientation, 6),
        fx::Num(tagBitsPerSample, ttShort, {8, 8, 8}),
        fx::Rational(tagExposureTime, 1, 250),
        fx::Rational(tagFNumber, 28, 10),
    }));
    WriteFileAtomically(Folder + "e.jpg", fx::Graft(fx::EncodedPicture(16, 8), {fx::Seg(0xE1, exif)}));
    Load("e.jpg");
    F->Click(mi::EXIF_ViewEXIFDump1);
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "EXIF Data Segment Dump");
    EXPECT_EQ(lines[1], "Filename: e.jpg");
    auto line = [](int Tag, const std::string& Value) {
        return "Tag #" + std::to_string(Tag) + "\t Name: " + ExifTagName(static_cast<uint16_t>(Tag)) + "\t\t Value: " + Value;
    };
    EXPECT_EQ(lines[3], line(tagMake, "Maker"));
    EXPECT_EQ(lines[4], line(tagOrientation, "6"));
    EXPECT_EQ(lines[5], line(tagBitsPerSample, "*unsupported value format*"));
    EXPECT_EQ(lines[6], line(tagExposureTime, "0.004"));
    EXPECT_EQ(lines[7], line(tagFNumber, "2.8"));

    WriteFileAtomically(Folder + "n.jpg", fx::EncodedPicture(16, 8));
    Load("n.jpg");
    F->Click(mi::EXIF_ViewEXIFDump1);
    EXPECT_EQ(LastMessage(), "EXIF/IPTC\n\r\n\rNo valid EXIF Structure found.");
}

TEST(ExifDump, NumbersUseTheSystemsDecimalSeparatorWithoutGrouping)
{
    const QLocale old;
    tExifTag t;
    t.ValueKind = evFloat;
    struct Case {
        double Value;
        const char* C;
        const char* German;
    };
    const Case cases[] = {{0.004, "0.004", "0,004"}, {2.8, "2.8", "2,8"}, {12345.5, "12345.5", "12345,5"}, {250, "250", "250"}};
    for (const Case& c : cases) {
        t.Value = c.Value;
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(ExifDumpValue(t), c.C);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(ExifDumpValue(t), c.German);
    }
    QLocale::setDefault(old);

    t.ValueKind = evRationals;
    EXPECT_EQ(ExifDumpValue(t), "*unsupported value format*");
    t.ValueKind = evNone;
    EXPECT_EQ(ExifDumpValue(t), "*unknown value*");
    t.ValueKind = evInteger;  // a kind whose value is missing
    EXPECT_EQ(ExifDumpValue(t), "*unknown value*");
}

}  // namespace

TEST(IptcFieldDialog, ShowingEmptiesTheMemoAndEitherButtonHidesIt)
{
    TForm8 d;
    EXPECT_EQ(d.windowTitle(), "View/Edit IPTC Segment Fields");
    for (QPushButton* button : {d.BitBtn1, d.BitBtn2}) {
        d.Memo1->setPlainText("2#005 left from before");
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, TestPatienceMs));
        EXPECT_TRUE(d.Memo1->toPlainText().isEmpty()) << button->text().toStdString();
        d.Memo1->setPlainText("2#120 typed");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible()) << button->text().toStdString();
    }
}
