// JPEG files as the viewer holds them: file-kind checks, the marker-segment structure with its
// scanner, decoder and segment-keeping writer, the EXIF reader and patchers, and the IPTC reader.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "TiffTagNumbers.h"

// ---------------------------------------------------------------------------------------------
// Image file kinds. Each answers the file's size when extension and leading bytes fit, else -1.
// Only regular files count: a folder or FIFO named like an image answers -1 without being opened.
// Files of 2 GiB and more answer -1 (a JPEG is held in memory whole). An existing regular file that
// cannot be opened raises EFOpenError.

int32_t CheckJpegFile(const std::string& FileName);
int32_t CheckPngFile(const std::string& FileName);
int32_t CheckBmpFile(const std::string& FileName);
int32_t CheckTiffFile(const std::string& FileName);

// The kind of picture the viewer holds, numbered as the checks above are asked; ikNone while it
// holds no file's picture.
enum : uint8_t { ikJpeg = 1, ikPng = 2, ikBmp = 3, ikTiff = 4, ikNone = 5 };

// ---------------------------------------------------------------------------------------------
// Marker segments.

// tmarker.Kind
enum : uint8_t {
    mkOther = 0, mkSOI = 1, mkCOM = 2, mkAPP0 = 3, mkAPP1 = 4, mkAPP2 = 5, mkAPP13 = 6, mkAPP14 = 7,
    mkAPPn = 8, mkDQT = 9, mkSOF0 = 10, mkDHT = 11, mkSOS = 12, mkEOI = 13, mkRST = 14, mkTEM = 15
};

// Kind code of a marker code (the byte after FF).
uint8_t JpegMarkerKind(uint8_t Code);

struct tmarker {
    uint8_t Prefix = 0;
    uint8_t Code = 0;
    uint8_t LengthHi = 0;  // the length field as stored: it counts itself and the payload
    uint8_t LengthLo = 0;
    std::vector<uint8_t> Data;  // the payload, length - 2 bytes
    uint8_t Kind = 0;
    uint16_t Index = 0;  // position in tJPegStructure::Markers
    bool Valid = false;
};

struct timagedata {
    std::vector<uint8_t> Data;  // every byte after the SOS segment but the stream's last two
    bool Valid = false;
};

// Every segment before the first scan is kept (a file may carry an ICC profile split over dozens
// of APP2 segments), up to MaxJpegMarkers so that a crafted file cannot make the list huge.
constexpr size_t MaxJpegMarkers = 65535;

// A scanned JPEG file. Copies are independent: every payload is owned.
struct tJPegStructure {
    std::array<uint8_t, 2> SOI{};
    bool SOIValid = false;
    std::vector<tmarker> Markers;  // in file order, up to and including the first SOS
    timagedata ImageData;
    std::array<uint8_t, 2> EOI{};
    bool EOIValid = false;
    uint16_t MarkerCount = 0;
    bool Valid = false;
    bool HasAPP0 = false;
    bool HasAPP2 = false;
    bool HasAPP13 = false;
    bool HasAPP14 = false;
    bool HasCOM = false;
    bool HasAPP1 = false;
};

void ClearJpegStructure(tJPegStructure& Structure);
// Numbers each marker by its place and sets the presence flags and the count from the markers, as a
// scan leaves them: after segments were taken out or put in.
void RenumberJpegMarkers(tJPegStructure& Structure);

// Scans the stream from position 0. False (structure untouched, position 0) for no stream, 16 bytes
// or fewer, or a start other than FF D8. A length field below 2 raises ERangeError, a segment running
// past the end EReadError; the structure is then untouched too. Streams of 2 GiB and more answer False.
bool ScanJpegSegments(TStream* Stream, bool WithData, tJPegStructure& Structure);
// The same over bytes in memory.
bool ScanJpegBytes(const uint8_t* Data, size_t Size, bool WithData, tJPegStructure& Structure);

// What happened to the pixels of a read: the scan's answer does not say whether they decoded.
enum TJpegDecodeResult { jdNotAsked, jdDecoded, jdFailed };

// More about a decode into a target that is neither a platform bitmap nor a picture (a TBitmap32).
struct TJpegDecodeDetails {
    // Run once the decoder has started and just before the target changes: the moment a caller
    // can let go of memory it only needed while the load might still fail.
    std::function<void()> BeforeTargetChanges;
    // Asked once the segments are scanned (the scan data not yet copied): the quarter turns
    // clockwise (0 to 3) the picture takes on its way into the target. Out: the turn it took.
    std::function<int(const tJPegStructure&)> TurnFor;
    int Turned = 0;
    // Asked before each group of rows the decoder reads: true gives the decode up there (it then
    // fails as one that decoded part of the picture).
    TDecodeStop Stop;
    // Out: rows of the target were written; data was missing or broken (a failure after the
    // first row counts so too: the target then holds what was decoded, the rest mid grey); the
    // data ended before the picture; libjpeg's text of the problem.
    bool PixelsStarted = false;
    bool Damaged = false;
    bool DataEnded = false;
    std::string Problem;
    // Out, from ReadJpegFile (with or without a target): the file as it was read, stamped through
    // the descriptor it was read by before and after the read (unsteady when it changed meanwhile).
    TFileStamp File;
};

// Scans the stream and, with a target, decodes it into the target (a TBitmap32, a platform bitmap
// or a picture: anything that takes a graphic by assignment). TargetSize 0 decodes at full size and
// best quality; otherwise at best speed and the largest scale whose width stays below twice
// TargetSize (1/8 when none does). The answer is the scan's; a decoder failure is swallowed but
// reported through Decode. A decoder that cannot start leaves a TBitmap32 target alone; one that
// fails later leaves what it decoded (Details tells which), and other targets may hold a partial
// picture: callers that must keep their old picture decode into a separate one then.
bool ReadJpegStream(TStream* Stream, int TargetSize, TPersistent* Target, tJPegStructure& Structure,
                    TJpegDecodeResult* Decode = nullptr, TJpegDecodeDetails* Details = nullptr);
// False when no regular file of that name exists; EFOpenError when it cannot be opened. Without a
// target only the file's segments up to the first scan header are read (and a few kilobytes past
// them), not its scan data: the structure is the one the whole file would give.
bool ReadJpegFile(const std::string& FileName, int TargetSize, TPersistent* Target, tJPegStructure& Structure,
                  TJpegDecodeResult* Decode = nullptr, TJpegDecodeDetails* Details = nullptr);
// The picture size in the first frame header of a scanned stream; false when there is none.
bool JpegFrameSize(const tJPegStructure& Structure, int& Width, int& Height);
// The scale ReadJpegStream picks for a loaded graphic; leaves the graphic at that scale.
TJPEGScale ChooseJpegScale(TJPEGImage& Graphic, int TargetSize);
// The same for a picture Width pixels wide at full size: the largest of full, 1/2 and 1/4 whose
// width stays below twice TargetSize, else 1/8.
TJPEGScale JpegScaleFor(int Width, int TargetSize);
// A side of Side pixels at full size as the decoder gives it at Scale (rounded up).
int JpegScaledSide(int Side, TJPEGScale Scale);
// What the decoder holds besides the picture for a scanned stream that comes in several scans
// (progressive, or components scanned one by one): the coefficients of every block at full size,
// two bytes a sample, whatever the scale it decodes at. 0 for a stream of one scan or one without a
// frame header.
int64_t JpegCoefficientBytes(const tJPegStructure& Structure);

// Encodes the pixels (quality 1..100, baseline) and writes FileName as SOI, the APPn and COM
// segments of OldStructure when it is valid (with their in-memory patches) but an MPF index (the
// pictures it indexes lie after the old end of image), the other segments of the new encoding, the
// new scan data and EOI, then what followed the old picture's end when OldStructure holds its scan
// data and that holds no picture (BytesAfterEnd): a caller whose pixels are new takes it out first
// (RemoveAllAfterEnd). A kept Adobe segment is made to agree with the new encoding's colour
// transform. False, nothing written, for no or empty pixels or when the new data
// does not scan. The file goes through the atomic writer: on EFCreateError/EWriteError the old
// file is untouched. Replaced, when given, is the file the picture replaces as it was read, and
// afterwards the written file (TAtomicFileWriter::Commit): EFileChanged, the file left as it is,
// when it is no longer there as it was read.
bool SaveJpegKeepSegments(const std::string& FileName, uint8_t Quality, TBitmap* Bitmap,
                          const tJPegStructure& OldStructure, TFileStamp* Replaced = nullptr);
// The same from $AARRGGBB rows of Width pixels (alpha ignored).
bool SaveJpegPixelsKeepSegments(const std::string& FileName, uint8_t Quality, const uint32_t* Bits, int Width,
                                int Height, const tJPegStructure& OldStructure, TFileStamp* Replaced = nullptr);
// The file SaveJpegPixelsKeepSegments would write, assembled from new encoded bytes; empty when the
// new data does not scan.
std::vector<uint8_t> AssembleJpegKeepSegments(const std::vector<uint8_t>& NewData, const tJPegStructure& OldStructure);

// The COM payloads, each up to its first zero byte, joined. True when the text is not empty.
bool ReadJpegComment(const tJPegStructure& Structure, std::string& Text);

// Start-up: registers "thm" ("Canon JPEG Image File") for TJPEGImage with the picture registry.
void RegisterJpegFormats();
void UnregisterJpegFormats();

// ---------------------------------------------------------------------------------------------
// EXIF. Texts are kept as the raw bytes of the file; the display turns them into characters
// (UTF-8 when they are valid UTF-8, otherwise Latin-1: ToQString).

enum TExifByteOrder : uint8_t { eoMotorola, eoIntel };

// Byte order of the two header bytes: "II" is Intel, anything else Motorola.
TExifByteOrder ExifByteOrderOf(uint8_t B0, uint8_t B1);
uint16_t GetExifWord(const uint8_t* Bytes, TExifByteOrder Order);
uint32_t GetExifLong(const uint8_t* Bytes, TExifByteOrder Order);

// Values of the Orientation tag, named by what shows the stored picture upright: nothing, a mirror,
// a clockwise turn, or both (a transpose mirrors across the main diagonal).
enum : uint8_t {
    oriNormal = 1,
    oriFlipHorizontal = 2,
    oriRotate180 = 3,
    oriFlipVertical = 4,
    oriTranspose = 5,
    oriRotate90 = 6,
    oriTransverse = 7,
    oriRotate270 = 8,
};

// Integer, floating point or text.
using TExifValue = std::variant<std::monostate, int64_t, double, std::string>;

// tExifTag.ValueKind
enum : uint8_t { evNone = 0, evText = 1, evInteger = 2, evFloat = 3, evIntegers = 4, evRationals = 5 };

struct tExifTag {
    std::string Group;  // "IFD<n>EXIF", "IFD<n>SUBEXIF", "IFD<n>MAKER"
    uint16_t MarkerIndex = 0;
    uint16_t Tag = 0;
    TExifValue Value;
    std::string Name;
    uint8_t ValueKind = evNone;
    uint32_t EntryOffset = 0;  // of the 12-byte entry in the APP1 payload
};

constexpr uint16_t MaxExifTags = 300;

struct tExifTags {
    std::vector<tExifTag> Tags;
    uint16_t Count = 0;
    bool Valid = false;
};

struct tExifResultData {
    std::string ExifVersion;
    std::string DateTimeOriginal;
    std::string DateTimeDigitized;
    std::string DateTime;
    uint8_t Orientation = 0;
    float FocalLength = 0;
    std::string Flash;
    int32_t ImageWidth = 0;
    int32_t ImageLength = 0;
    int32_t XResolution = 0;
    int32_t YResolution = 0;
    std::string ResolutionUnit;
    float BatteryLevel = 0;
    float ExposureTime = 0;
    float FNumber = 0;
    std::string Make;
    std::string Model;
    std::string Software;
    std::string Artist;
    std::string DocumentName;
    std::string ImageDescription;
    std::string MakerNote;
    std::string UserComment;
    std::string Copyright;
    std::string ExposureProgram;
    int32_t ISOSpeedRatings = 0;
    int32_t SelfTimerMode = 0;
    float BrightnessValue = 0;
    float ExposureBiasValue = 0;
    float MaxApertureFNumber = 0;
    int32_t SubjectDistance = 0;
    std::string MeteringMode;
    std::string LightSource;
    std::string ExposureMode;
    std::string WhiteBalance;
    float FocalLengthIn35mmFilm = 0;
    bool ExifValid = false;
};

void ClearExifTags(tExifTags& Tags);
void ClearExifResult(tExifResultData& Result);
// The name of a tag number, "*unknown tag*" when the table has none.
std::string ExifTagName(uint16_t Tag);

// Every tag of IFD0 and its chain (up to IFD10), the EXIF sub-IFDs and the maker notes of every
// EXIF APP1 segment, at most MaxExifTags. IFDs already read are not followed again.
bool ReadExifTags(const tJPegStructure& Structure, tExifTags& Tags);
// Fills the display record from IFD0 and the EXIF sub-IFD of the picture only: the thumbnail's
// IFDs and maker notes never stand for the picture. A text that is not a number where a number is
// wanted raises EConvertError; a number that does not fit its field leaves the field as it was.
void FillExifResult(const tExifTags& Tags, tExifResultData& Result);

// Decodes the 12-byte entry at EntryPos of an APP1 payload (offsets counted from Base). False when
// the entry does not lie inside the payload or its type is not one of ttByte to ttSRational.
bool ReadIfdEntry(const std::vector<uint8_t>& Payload, uint32_t Base, uint64_t EntryPos, TExifByteOrder Order,
                  uint8_t& Kind, TExifValue& Value);
// Reads the IFD at Position into Tags, following its EXIF sub-IFD and maker-note pointers; Position
// ends at the IFD's next-IFD field.
void ReadIfd(const std::vector<uint8_t>& Payload, uint32_t Base, uint64_t& Position, TExifByteOrder Order,
             const std::string& GroupSuffix, int ChainNumber, uint16_t MarkerIndex, tExifTags& Tags);

// ---------------------------------------------------------------------------------------------
// EXIF patching: in memory only, written by the next save.

// Cameras write embedded thumbnails of about 160 x 120 pixels, a few up to 640 x 480.
constexpr int MaxExifThumbnailSide = 1024;
// The JPEG quality of an embedded thumbnail the viewer makes or turns.
constexpr int ExifThumbnailQuality = 90;
// Decodes the JPEG thumbnail of IFD1 (of every EXIF segment in turn) into Target. True only when
// a thumbnail decoded; Thumbnail receives the scan of its data. IFD1 names JPEG data by a
// Compression entry other than 0 or, without one, by data that begins with a start-of-image
// marker. A thumbnail whose header claims a side above MaxExifThumbnailSide (broken or crafted) is
// not decoded: its pixels would be allocated at full size.
bool LoadExifThumbnail(const tJPegStructure& Structure, TPersistent* Target, tJPegStructure& Thumbnail);
// Puts Jpeg in place of the thumbnail of the first EXIF segment and rewrites IFD1's length (and,
// when the data moves, offset) entries. The old bytes are reused when nothing else holds any of
// them (the TIFF header, an IFD or a value, the maker note or what it names): at the payload's end
// for a thumbnail of any size, elsewhere for one that fits (the rest cleared). Otherwise the new
// data is appended, every other byte stays where it was, and old bytes that nothing else uses are
// cleared, so that repeated replacements do not grow the segment and no replaced picture stays
// readable. False, structure untouched, when there is no thumbnail pointed at by single LONG
// entries inside the payload, when those entries are another IFD's or value's bytes as well, or
// when the payload would pass 65533 bytes.
bool ReplaceExifThumbnail(tJPegStructure& Structure, const std::vector<uint8_t>& Jpeg);
// The same for one EXIF segment alone (a file has a thumbnail in each); false, segment untouched,
// for a segment that is no EXIF segment or has no such thumbnail.
bool ReplaceExifThumbnail(tmarker& Segment, const std::vector<uint8_t>& Jpeg);
// Drops IFD1 and the thumbnail of the first EXIF segment: IFD1 leaves IFD0's chain, which goes on
// to the IFD that followed IFD1, if any, with its values. The payload is cut at IFD1 when nothing
// else lies from there on, otherwise IFD1 is only unlinked so that no other EXIF data is lost. The
// bytes of the thumbnail's picture that stay in the payload and that nothing else uses are cleared.
bool RemoveExifThumbnail(tJPegStructure& Structure);
// The same for one EXIF segment alone; false, segment untouched, when it has no thumbnail to drop.
bool RemoveExifThumbnail(tmarker& Segment);
// Drops the thumbnail of every EXIF segment as the above does. True when any thumbnail went.
bool RemoveExifThumbnails(tJPegStructure& Structure);
// Makes the thumbnail of every EXIF segment anew from a picture of Width x Height $AARRGGBB rows
// (alpha ignored): the picture fitted into the old thumbnail's bounding size (its long side along
// the picture's), encoded at ExifThumbnailQuality, put in as ReplaceExifThumbnail does; IFD1's
// Orientation then says what IFD0's does (1 without one) and its ImageWidth/ImageLength, where it
// has them, the new size. A thumbnail that cannot be made anew (not JPEG data, no usable size of
// its own, no room left in the segment, or a size beyond the first four the segments ask for: each
// is a pass over the whole picture) is removed as RemoveExifThumbnail does. True when any segment
// changed.
bool RenewExifThumbnails(tJPegStructure& Structure, const uint32_t* Bits, int Width, int Height);
// Writes the picture size into every EXIF segment: IFD0's ImageWidth/ImageLength and the EXIF
// sub-IFD's PixelXDimension/PixelYDimension, in place, as the first value of each entry in its own
// type (an integer or a rational) where that type holds it; where the values lie out of line, there
// and never over the entry's offset, and only in bytes no other value or directory shares (a
// picture's stated range aside, and however deep the segment's web of IFDs). Other entries are
// left as they are. True when any entry was written.
bool SetExifPictureSize(tJPegStructure& Structure, int Width, int Height);
// Writes Value into the IFD0 entry with that tag of every EXIF segment that holds one, in the
// entry's own type and the file's byte order, as SetExifPictureSize writes a size. True when any
// entry was written.
bool SetIfd0Value(uint8_t Value, uint16_t Tag, tJPegStructure& Structure);

// ---------------------------------------------------------------------------------------------
// IPTC datasets of APP13 ("Photoshop 3.0").

struct tiptcentry {
    uint8_t Record = 0;
    uint8_t Dataset = 0;
    uint16_t Length = 0;
    std::string Value;  // the raw bytes, zero bytes included
    std::string Name;
    bool Known = false;
};

struct tIPTC {
    std::string ObjectName;
    std::string Urgency;
    std::string Category;
    std::string SuppCategory;
    std::string DateCreated;
    std::string TimeCreated;
    std::string OriginatingProgram;
    std::string ProgramVersion;
    std::string ByLine;
    std::string City;
    std::string LocationCode;
    std::string LocationName;
    std::string TransmissionRef;
    std::string ImageHeadline;
    std::string ImageCredit;
    std::string Source;
    std::string ImageCaption;
    std::string ImageCaptionWriter;
    std::string ImageType;
    bool Valid = false;
};

struct tiptcField {
    std::vector<tiptcentry> Entries;
    uint32_t Count = 0;  // every APP13 segment is read, so more than 65535 datasets are possible
    bool Valid = false;
    tIPTC IPTC;
};

// The dataset name of a record/dataset pair; empty when the table has none (dataset 0 never has).
std::string IptcDatasetName(uint8_t Record, uint8_t Dataset);
bool ReadIptcData(const tJPegStructure& Structure, tiptcField& Result);
