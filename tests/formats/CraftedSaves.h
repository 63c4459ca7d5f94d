// Crafted photo files saved as the viewer saves them (a crop, a quarter turn, "Remove Embedded
// Thumbnail"), checked by exiftool: every value it read before is read after but the pictures and
// their own lengths, the written orientation and size hold, and neither exiftool nor a scan of the
// file finds a picture of the old pixels. Also the PNG and GIF pictures the layouts carry.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "JpegFixtures.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"

namespace fx {

// Every tag exiftool reads in each file, by file, as group:name and value; binary values as their
// bytes in base64. Tags of the file system, the file's picture and derived ones are left out.
inline std::map<std::string, std::map<std::string, std::string>> ExiftoolTags(const std::vector<std::string>& Files)
{
    QStringList args = {"-j", "-a", "-G1", "-u", "-b", "-n"};
    for (const std::string& f : Files)
        args << QString::fromStdString(f);
    std::map<std::string, std::map<std::string, std::string>> out;
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(RunProgram("exiftool", args))).array();
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        std::map<std::string, std::string>& tags = out[o.value("SourceFile").toString().toStdString()];
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = it.key();
            if (key == "SourceFile" || key.startsWith("ExifTool:") || key.startsWith("File:") ||
                key.startsWith("System:") || key.startsWith("Composite:"))
                continue;
            tags[key.toStdString()] = QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).toStdString();
        }
    }
    return out;
}

inline std::string Base64(const Bytes& B)
{
    return QByteArray(reinterpret_cast<const char*>(B.data()), qsizetype(B.size())).toBase64().toStdString();
}

// Width x Height of one colour as a PNG file.
inline Bytes PngPicture(int Width, int Height, uint32_t Colour)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    // A few pixels of another colour, so that the data is not all alike.
    for (int i = 0; i < std::min(Width, Height); ++i)
        image.setPixel(i, i, 0xFF000000u | (Colour ^ 0x00FFFFFFu));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

// Width x Height pixels of the 256 grey levels one after another as a GIF file: 9-bit LZW codes,
// a clear code before the table would outgrow them.
inline Bytes GifPicture(int Width, int Height)
{
    Bytes out = Str("GIF89a");
    out.insert(out.end(), {uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8), 0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8), 0, 8});
    Bytes data;
    uint32_t bits = 0;
    int held = 0;
    auto code = [&](uint32_t C) {
        bits |= C << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    const int pixels = Width * Height;
    for (int i = 0; i < pixels; ++i) {
        if (i % 250 == 0)
            code(256);
        code(uint32_t(i * 7 % 256));
    }
    code(257);
    if (held > 0)
        data.push_back(uint8_t(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

// How a crafted file is saved: as a crop or a quarter turn saves it (the stored size and, for the
// turn, the orientation written, the EXIF thumbnail made anew, every other picture and what followed
// the end gone), or as "Remove Embedded Thumbnail" leaves it.
enum TCraftedSave { csCrop, csTurn, csRemove };

constexpr int CroppedWidth = 40, CroppedHeight = 30;

inline void SaveAs(tJPegStructure& S, TCraftedSave How)
{
    const int w = How == csTurn ? CroppedHeight : CroppedWidth, h = How == csTurn ? CroppedWidth : CroppedHeight;
    if (How == csRemove) {
        RemoveExifThumbnails(S);
        RemoveEmbeddedPreviews(S, false);
        RemovePicturesAfterEnd(S);
        return;
    }
    if (How == csTurn)
        SetIfd0Value(oriNormal, tagOrientation, S);
    SetExifPictureSize(S, w, h);
    const std::vector<uint32_t> pixels = QuadrantPixels(w, h);
    RenewExifThumbnails(S, pixels.data(), w, h);
    RemoveEmbeddedPreviews(S, true);
    RemoveAllAfterEnd(S);
}

inline const char* SaveName(TCraftedSave How) { return How == csCrop ? "crop" : How == csTurn ? "quarter turn" : "thumbnail removed"; }

// A crafted file and what its save may change.
struct TCraftedFile {
    std::string What;
    std::vector<Bytes> Segments;             // after the start of image
    std::vector<Bytes> Stored;               // bytes of the old pictures, as stored: no saved file holds them
    std::set<std::string> Pictures;          // exiftool keys of the old pictures and their own lengths
    std::map<std::string, std::string> Moves = {};  // exiftool keys read under another name after a removal
    std::vector<Bytes> Holds = {};           // bytes every saved file holds still (where exiftool reads none)
};

// Whether B begins a JPEG, PNG or GIF picture.
inline bool BeginsPicture(const Bytes& B)
{
    static const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return (B.size() > 3 && B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) ||
           (B.size() >= 8 && std::equal(png.begin(), png.end(), B.begin())) ||
           (B.size() >= 6 && (std::string(B.begin(), B.begin() + 6) == "GIF87a" || std::string(B.begin(), B.begin() + 6) == "GIF89a"));
}

// The JPEG streams in a file that decode, at their places.
inline std::vector<size_t> DecodableJpegStreams(const Bytes& File)
{
    std::vector<size_t> out;
    for (size_t i = 0; i + 1 < File.size(); ++i) {
        if (File[i] != 0xFF || File[i + 1] != 0xD8)
            continue;
        TMemoryStream stream;
        stream.WriteBuffer(&File[i], File.size() - i);
        TBitmap picture;
        tJPegStructure scanned;
        try {
            if (ReadJpegStream(&stream, 0, &picture, scanned) && !picture.Empty())
                out.push_back(i);
        } catch (const std::exception&) {
        }
    }
    return out;
}

// A picture, or bytes that begin as one does but hold nothing a decoder could show.
struct TLookAlike {
    std::string What;
    Bytes Content;
    bool Picture;
};

// JPEG, PNG and GIF pictures, and each cut down to its headers without what a decoder shows: a
// JPEG start whose segments hold no frame header, a PNG signature and IHDR without image data, a
// GIF header and colour table without an image.
inline std::vector<TLookAlike> PicturesAndLookAlikes()
{
    const Bytes jpeg = EncodedPicture(16, 8, 0xFFE01010), png = PngPicture(16, 8, 0xFF2060E0), gif = GifPicture(16, 8);
    Bytes noFrame(jpeg.begin(), jpeg.begin() + 2);
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDA) {
            noFrame.insert(noFrame.end(), jpeg.begin() + ptrdiff_t(at), jpeg.end());
            break;
        }
        if (jpeg[at + 1] != 0xC0)
            noFrame.insert(noFrame.end(), jpeg.begin() + ptrdiff_t(at), jpeg.begin() + ptrdiff_t(at + 2 + length));
        at += 2 + length;
    }
    const size_t pngHeader = 8 + 25;
    const Bytes pngNoData = Cat({Bytes(png.begin(), png.begin() + ptrdiff_t(pngHeader)), Bytes(png.end() - 12, png.end())});
    const size_t gifHeader = 6 + 7 + 3 * 256;
    const Bytes gifNoImage = Cat({Bytes(gif.begin(), gif.begin() + ptrdiff_t(gifHeader)), {0x3B}});
    return {{"a JPEG", jpeg, true},
            {"a JPEG start without a frame header", noFrame, false},
            {"a PNG", png, true},
            {"a PNG signature and IHDR without image data", pngNoData, false},
            {"a GIF", gif, true},
            {"a GIF header without an image", gifNoImage, false}};
}

// Saves each file each way and checks what the saved file holds. Without exiftool only the scan
// of the file is made; the answer says whether exiftool checked too.
inline bool CheckCraftedSaves(const std::vector<TCraftedFile>& Files, std::initializer_list<TCraftedSave> Saves)
{
    const bool oracle = HaveProgram("exiftool");
    TTempDir dir;
    const Bytes main = EncodedPicture(64, 48, 0xFF2080C0);
    const Bytes saved = EncodedPicture(CroppedWidth, CroppedHeight, 0xFF40A040);
    std::vector<std::string> names;
    struct TCheck {
        const TCraftedFile* File;
        TCraftedSave How;
        std::string Original, Saved;
    };
    std::vector<TCheck> checks;
    for (const TCraftedFile& f : Files) {
        SCOPED_TRACE(f.What);
        Bytes file = Graft(main, {});
        Bytes segments;
        for (const Bytes& s : f.Segments)
            segments.insert(segments.end(), s.begin(), s.end());
        file.insert(file.begin() + 2, segments.begin(), segments.end());
        for (const Bytes& s : f.Stored)
            EXPECT_TRUE(std::search(file.begin(), file.end(), s.begin(), s.end()) != file.end()) << "the file holds the old picture";
        const std::string original = dir.File(std::to_string(checks.size()) + ".jpg");
        WriteBytes(original, file);
        names.push_back(original);
        for (const TCraftedSave how : Saves) {
            tJPegStructure s = Scan(file);
            if (!s.Valid) {
                ADD_FAILURE() << "not a JPEG file";
                break;
            }
            SaveAs(s, how);
            const std::string out = dir.File(std::to_string(checks.size()) + "-saved.jpg");
            const Bytes bytes = AssembleJpegKeepSegments(saved, s);
            WriteBytes(out, bytes);
            names.push_back(out);
            checks.push_back({&f, how, original, out});

            SCOPED_TRACE(SaveName(how));
            for (const Bytes& stored : f.Stored)
                EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end()) == bytes.end())
                    << "bytes of an old picture stay";
            for (const Bytes& held : f.Holds)
                EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), held.begin(), held.end()) != bytes.end())
                    << std::string(held.begin(), held.end()) << " is gone";
            for (const char* signature : {"\x89PNG\r\n\x1A\n", "GIF87a", "GIF89a"}) {
                const std::string sig(signature);
                EXPECT_EQ(std::search(bytes.begin(), bytes.end(), sig.begin(), sig.end()), bytes.end()) << "a picture begins: " << sig.substr(1, 3);
            }
            // The saved picture and, but for a removal, its new thumbnail.
            EXPECT_LE(DecodableJpegStreams(bytes).size(), how == csRemove ? 1u : 2u);
        }
    }
    if (const char* keep = std::getenv("PIXTA_DUMP"))
        for (const std::string& n : names)
            std::filesystem::copy_file(n, std::string(keep) + "/" + std::filesystem::path(n).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    if (!oracle)
        return false;
    const auto tags = ExiftoolTags(names);
    for (const TCheck& c : checks) {
        SCOPED_TRACE(c.File->What + ", " + SaveName(c.How));
        const auto& before = tags.at(c.Original);
        const auto& after = tags.at(c.Saved);
        const int w = c.How == csTurn ? CroppedHeight : CroppedWidth, h = c.How == csTurn ? CroppedWidth : CroppedHeight;
        for (const auto& [key, value] : before) {
            if (c.File->Pictures.count(key) != 0)
                continue;
            // IFD1 describes the thumbnail, which the save makes anew or removes.
            const auto moved = c.File->Moves.find(key);
            if (c.How == csRemove && moved != c.File->Moves.end()) {
                EXPECT_EQ(after.count(moved->second) ? after.at(moved->second) : "none", value) << key << " read as " << moved->second;
                continue;
            }
            if (key.rfind("IFD1:", 0) == 0 && (c.How == csRemove || key.find("Thumbnail") != std::string::npos ||
                                               key == "IFD1:ImageWidth" || key == "IFD1:ImageHeight" || key == "IFD1:Orientation"))
                continue;
            std::string want = value;
            if (c.How == csRemove)
                ;
            else if (key == "ExifIFD:ExifImageWidth")
                want = "[" + std::to_string(w) + "]";
            else if (key == "ExifIFD:ExifImageHeight")
                want = "[" + std::to_string(h) + "]";
            else if (key == "IFD0:Orientation" && c.How == csTurn)
                want = "[1]";
            const auto now = after.find(key);
            EXPECT_EQ(now == after.end() ? "none" : now->second, want) << key;
        }
        // No value exiftool gives is a picture but the new thumbnail, and none holds the old bytes.
        for (const auto& [key, value] : after) {
            const size_t b64 = value.find("base64:");
            Bytes binary;
            if (b64 != std::string::npos) {
                const QByteArray b = QByteArray::fromBase64(QByteArray::fromStdString(value.substr(b64 + 7, value.rfind('"') - b64 - 7)));
                binary.assign(b.begin(), b.end());
                EXPECT_TRUE(key == "IFD1:ThumbnailImage" || !BeginsPicture(binary)) << key << " is a picture";
            }
            for (const Bytes& stored : c.File->Stored) {
                const bool text = std::all_of(stored.begin(), stored.end(), [](uint8_t B) { return B >= 0x20 && B < 0x7F; });
                if (text) {
                    EXPECT_EQ(value.find(std::string(stored.begin(), stored.end())), std::string::npos) << key << " holds an old picture";
                }
                EXPECT_EQ(std::search(binary.begin(), binary.end(), stored.begin(), stored.end()), binary.end()) << key << " holds an old picture";
            }
        }
    }
    return true;
}

}  // namespace fx
