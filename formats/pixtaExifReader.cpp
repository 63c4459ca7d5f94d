// The EXIF reader: every tag of the IFD0 chain, the EXIF sub-IFDs and the maker notes of a scanned
// file's APP1 segments, and the display record picked from them.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"

namespace {

// Reads every EXIF tag out of the APP1 segments of a scanned JPEG structure, then fills a display
// record from a few of them. ReadExifTags walks each valid EXIF segment's IFD chain through
// WalkIfd, which decodes each entry with ReadIfdEntry and follows ExifOffset and MakerNote
// pointers into nested IFDs. Each tag is labelled with a group such as "IFD0EXIF" or
// "IFD0SUBEXIF". FillExifResult must run afterwards: it copies values into tExifResultData only
// from the two picture groups, converting them through AsNumber, AsInteger and AsText. The walk's
// shared state is a per-segment visited list and a tag list capped at MaxExifTags.
struct TTagName {
    uint16_t Tag;
    const char* Name;
};

// Searched from the first row; every number occurs once.
constexpr TTagName TagNames[] = {
    {1, "InteroperabilityIndex"}, {2, "InteroperabilityVersion"}, {11, "ACDComment"}, {254, "NewSubfileType"},
    {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"}, {258, "BitsPerSample"},
    {259, "Compression"}, {262, "PhotometricInterpretation"}, {266, "FillOrder"}, {269, "DocumentName"},
    {270, "ImageDescription"}, {271, "Make"}, {272, "Model"}, {273, "StripOffsets"}, {274, "Orientation"},
    {277, "SamplesPerPixel"}, {278, "RowsPerStrip"}, {279, "StripByteCounts"}, {280, "MinSampleValue"},
    {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"}, {284, "PlanarConfiguration"},
    {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"}, {288, "FreeOffsets"}, {289, "FreeByteCounts"},
    {290, "GrayReponseUnit"}, {291, "GrayReponseCurve"}, {292, "T4Options"}, {293, "T6Options"},
    {296, "ResolutionUnit"}, {297, "PageNumber"}, {301, "TransferFunction"}, {305, "Software"},
    {306, "DateTime"}, {315, "Artist"}, {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"},
    {319, "PrimaryChromaticities"}, {320, "ColorMap"}, {321, "HalfToneHints"}, {322, "TileWidth"},
    {323, "TileLength"}, {324, "TileOffsets"}, {325, "TileByteCounts"}, {330, "SubIFDs"}, {332, "InkSet"},
    {333, "InkNames"}, {334, "NumberOfInks"}, {336, "DotRange"}, {337, "TargetPrinter"}, {338, "ExtraSample"},
    {339, "SampleFormat"}, {340, "SMinSampleValue"}, {341, "SMaxSampleValue"}, {342, "TransferRange"},
    {343, "ClipPath"}, {344, "XClipPathUnits"}, {345, "YClipPathUnits"}, {346, "Indexed"}, {347, "JPEGTables"},
    {351, "OPIProxy"}, {512, "JPEGProc"}, {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"}, {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"},
    {700, "ExtensibleMetadataPlatform"}, {769, "Gamma"}, {770, "ICCProfileDescriptor"},
    {771, "SRGBRenderingIntent"}, {772, "ImageTitle"}, {4096, "RelatedImageFileFormat"},
    {4097, "RelatedImageWidth"}, {4098, "RelatedImageHeight"}, {20481, "ResolutionXUnit"},
    {20482, "ResolutionYUnit"}, {20483, "ResolutionXLengthUnit"}, {20484, "ResolutionYLengthUnit"},
    {20485, "PrintFlags"}, {20486, "PrintFlagsVersion"}, {20487, "PrintFlagsCrop"},
    {20488, "PrintFlagsBleedWidth"}, {20489, "PrintFlagsBleedWidthScale"}, {20490, "HalftoneLPI"},
    {20491, "HalftoneLPIUnit"}, {20492, "HalftoneDegree"}, {20493, "HalftoneShape"}, {20494, "HalftoneMisc"},
    {20495, "HalftoneScreen"}, {20496, "JPEGQuality"}, {20497, "GridSize"}, {20498, "ThumbnailFormat"},
    {20499, "ThumbnailWidth"}, {20500, "ThumbnailHeight"}, {20501, "ThumbnailColorDepth"},
    {20502, "ThumbnailPlanes"}, {20503, "ThumbnailRawBytes"}, {20504, "ThumbnailSize"},
    {20505, "ThumbnailCompressedSize"}, {20506, "ColorTransferFunction"}, {20507, "ThumbnailData"},
    {20512, "ThumbnailImageWidth"}, {20513, "ThumbnailImageHeight"}, {20514, "ThumbnailBitsPerSample"},
    {20515, "ThumbnailCompression"}, {20516, "ThumbnailPhotometricInterp"},
    {20517, "ThumbnailImageDescription"}, {20518, "ThumbnailEquipMake"}, {20519, "ThumbnailEquipModel"},
    {20520, "ThumbnailStripOffsets"}, {20521, "ThumbnailOrientation"}, {20522, "ThumbnailSamplesPerPixel"},
    {20523, "ThumbnailRowsPerStrip"}, {20524, "ThumbnailStripBytesCount"}, {20525, "ThumbnailResolutionX"},
    {20526, "ThumbnailResolutionY"}, {20527, "ThumbnailPlanarConfig"}, {20528, "ThumbnailResolutionUnit"},
    {20529, "ThumbnailTransferFunction"}, {20530, "ThumbnailSoftwareUsed"}, {20531, "ThumbnailDateTime"},
    {20532, "ThumbnailArtist"}, {20533, "ThumbnailWhitePoint"}, {20534, "ThumbnailPrimaryChromaticities"},
    {20535, "ThumbnailYCbCrCoefficients"}, {20536, "ThumbnailYCbCrSubsampling"},
    {20537, "ThumbnailYCbCrPositioning"}, {20538, "ThumbnailRefBlackWhite"}, {20539, "ThumbnailCopyRight"},
    {20624, "LuminanceTable"}, {20625, "ChrominanceTable"}, {20736, "FrameDelay"}, {20737, "LoopCount"},
    {20752, "PixelUnit"}, {20753, "PixelPerUnitX"}, {20754, "PixelPerUnitY"}, {20755, "PaletteHistogram"},
    {32781, "ImageID"}, {32995, "Matteing"}, {32996, "DataType"}, {32997, "ImageDepth"}, {32998, "TileDepth"},
    {33421, "CFARepeatPatternDim"}, {33422, "CFAPattern"}, {33423, "BatteryLevel"}, {33432, "Copyright"},
    {33434, "ExposureTime"}, {33437, "FNumber"}, {33723, "IPTC/NAA"}, {34019, "IT8RasterPadding"},
    {34021, "IT8ColorTable"}, {34377, "ImageResourceInformation"}, {34665, "ExifOffset"},
    {34675, "InterColorProfile"}, {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"},
    {34853, "GPSInfo"}, {34855, "ISOSpeedRatings"}, {34856, "OECF"}, {34857, "Interlace"},
    {34858, "TimeZoneOffset"}, {34859, "SelfTimerMode"}, {36864, "ExifVersion"}, {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"}, {37121, "ComponentsConfiguration"}, {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"}, {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"}, {37382, "SubjectDistance"},
    {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"}, {37386, "FocalLength"},
    {37387, "FlashEnergy"}, {37388, "SpatialFrequencyResponse"}, {37389, "Noise"},
    {37390, "FocalPlaneXResolution"}, {37391, "FocalPlaneYResolution"}, {37392, "FocalPlaneResolutionUnit"},
    {37393, "ImageNumber"}, {37394, "SecurityClassification"}, {37395, "ImageHistory"},
    {37396, "SubjectLocation"}, {37397, "ExposureIndex"}, {37398, "TIFF/EPStandardID"},
    {37399, "SensingMethod"}, {37439, "StoNits"}, {37500, "MakerNote"}, {37510, "UserComment"},
    {37520, "SubSecTime"}, {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"},
    {38204, "ImageSourceData"}, {40091, "Title"}, {40092, "Comments"}, {40093, "Author"}, {40094, "Keywords"},
    {40095, "Subject"}, {40960, "FlashPixVersion"}, {40961, "ColorSpace"}, {40962, "ExifImageWidth"},
    {40963, "ExifImageLength"}, {40964, "RelatedSoundFile"}, {40965, "InteroperabilityOffset"},
    {41483, "FlashEnergy"}, {41484, "SpatialFrequencyResponse"}, {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"}, {41488, "FocalPlaneResolutionUnit"}, {41489, "ImageNumber"},
    {41490, "SecurityClassification"}, {41491, "ImageHistory"}, {41492, "SubjectLocation"},
    {41493, "ExposureIndex"}, {41494, "TIFF/EPStandardID"}, {41495, "SensingMethod"}, {41728, "FileSource"},
    {41729, "SceneType"}, {41730, "CFAPattern"}, {41985, "CustomRendered"}, {41986, "ExposureMode"},
    {41987, "WhiteBalance"}, {41988, "DigitalZoomRatio"}, {41989, "FocalLengthin35mmFilm"},
    {41990, "SceneCaptureType"}, {41991, "GainControl"}, {41992, "Contrast"}, {41993, "Saturation"},
    {41994, "Sharpness"}, {41995, "DeviceSettingDescription"}, {41996, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"}, {0, "Unknown"},
};

// The static_assert makes any added or removed row a compile error until the expected count is
// updated.
constexpr size_t TagNameCount = sizeof(TagNames) / sizeof(TagNames[0]);
static_assert(TagNameCount == 251);

// Sub-IFDs within sub-IFDs: real files go two deep (EXIF sub-IFD, then its maker note).
constexpr int MaxIfdDepth = 4;
// IFD0 and at most ten more in the chain.
constexpr int MaxChainNumber = 10;

// Bytes per value of the types ttByte to ttSRational; 0 for types that are not decoded.
uint32_t TypeWidth(uint16_t Type)
{
    // ReadIfdEntry multiplies the entry's count by this width and rejects an entry whose type
    // gives 0, so such entries add no tag.
    switch (Type) {
    case ttByte: case ttAscii: case ttSByte: case ttUndefined: return 1;
    case ttShort: case ttSShort: return 2;
    case ttLong: case ttSLong: return 4;
    case ttRational: case ttSRational: return 8;
    default: return 0;
    }
}

// The state of reading one APP1 segment: IFDs already read are not read again, whatever points at
// them, so that offset cycles end.
struct TIfdWalk {
    // The walk holds references to the payload and the tag list, so both must outlive it; it lives
    // only for one ReadIfd or one segment in ReadExifTags.
    const std::vector<uint8_t>& Payload;
    // Added to every offset read from an entry's value field or a next-IFD field, turning it into
    // a payload index.
    uint32_t Base;
    TExifByteOrder Order;
    // Copied into every tag so a tag can be traced back to its segment in the structure.
    uint16_t MarkerIndex;
    tExifTags& Tags;
    // Start positions of the IFDs read so far, appended by WalkIfd on entry; WasVisited searches
    // it linearly, and its size is capped by MaxIfdsPerSegment before any recursion.
    std::vector<uint64_t> Visited;

    bool WasVisited(uint64_t Pos) const { return std::find(Visited.begin(), Visited.end(), Pos) != Visited.end(); }
    // The cap counts the whole shared tag list, so in ReadExifTags tags from earlier segments
    // count against later ones.
    bool Full() const { return Tags.Tags.size() >= MaxExifTags; }
};

// Reads the IFD at Position and leaves Position at the next-IFD field that follows its entries,
// which is where ReadExifTags looks for the next IFD in the chain.
void WalkIfd(TIfdWalk& W, uint64_t& Position, const std::string& Suffix, int ChainNumber, int Depth)
{
    const std::vector<uint8_t>& p = W.Payload;
    // Marked before reading, so a sub-IFD pointing back at this IFD is skipped rather than read
    // again.
    W.Visited.push_back(Position);
    uint32_t count = 0;
    // A count that does not lie in the payload is taken as 0; Position still advances past the two
    // count bytes.
    if (exif::Inside(p, Position, 2))
        count = GetExifWord(&p[Position], W.Order);
    Position += 2;
    const uint64_t first = Position;
    // ChainNumber 0 with Suffix "EXIF" gives "IFD0EXIF"; the same IFD's ExifOffset target becomes
    // "IFD0SUBEXIF".
    const std::string group = "IFD" + std::to_string(ChainNumber) + Suffix;
    for (uint32_t i = 0; i < count && !W.Full(); ++i) {
        const uint64_t entry = first + uint64_t{exif::EntrySize} * i;
        // Entries are decoded only when the payload goes on past them.
        if (!(p.size() > entry + exif::EntrySize))
            break;
        tExifTag t;
        const uint16_t tag = GetExifWord(&p[entry], W.Order);
        // An entry that fails to decode is not stored, but its tag is still checked below as a
        // sub-IFD pointer.
        if (ReadIfdEntry(p, W.Base, entry, W.Order, t.ValueKind, t.Value)) {
            t.Group = group;
            t.MarkerIndex = W.MarkerIndex;
            t.Tag = tag;
            t.Name = ExifTagName(tag);
            t.EntryOffset = static_cast<uint32_t>(entry);
            W.Tags.Tags.push_back(std::move(t));
        }
        if (tag != tagExifOffset && tag != tagMakerNote)
            continue;
        // The value field is taken as an offset from Base for both ExifOffset and MakerNote,
        // whatever the entry's type.
        uint64_t target = uint64_t{W.Base} + GetExifLong(&p[entry + 8], W.Order);
        // Any failed check skips only this pointer; the remaining entries of the current IFD are
        // still read.
        if (Depth >= MaxIfdDepth || W.Full() || !exif::Inside(p, target, 2) || W.WasVisited(target) ||
            W.Visited.size() >= exif::MaxIfdsPerSegment)
            continue;
        // Whatever a maker note points at belongs to the maker note.
        const std::string suffix =
            Suffix == "MAKER" || tag == tagMakerNote ? std::string("MAKER") : std::string("SUBEXIF");
        // The suffix is replaced, not appended, so deeper levels stay "SUBEXIF" or "MAKER"; the
        // chain number is kept, so a sub-IFD of IFD1 is labelled "IFD1SUBEXIF".
        WalkIfd(W, target, suffix, ChainNumber, Depth + 1);
    }
    // Computed from the declared count even when the loop stopped early, so the next-IFD field is
    // looked for where the count says the entries end.
    Position = first + uint64_t{exif::EntrySize} * count;
}

// Locale-independent number from a text value; raises the conversion error when it is none.
double TextToNumber(const std::string& Text)
{
    // NUL counts as blank, so NUL padding around a text value is trimmed before parsing.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    size_t b = 0, e = Text.size();
    while (b < e && isBlank(Text[b]))
        ++b;
    while (e > b && isBlank(Text[e - 1]))
        --e;
    // from_chars does not accept a leading plus sign, so one is skipped here.
    if (b < e && Text[b] == '+')
        ++b;
    double v = 0;
    const char* first = Text.data() + b;
    const char* last = Text.data() + e;
    const auto r = std::from_chars(first, last, v);
    // " 12.5 " gives 12.5, while "", "12mm" and "1,5" throw because the text is empty or not
    // consumed to its end.
    if (b == e || r.ec != std::errc() || r.ptr != last)
        throw EConvertError(Format("Could not convert the EXIF text \"%s\" into a number", Text.c_str()));
    return v;
}

double AsNumber(const TExifValue& V)
{
    // A text value that is not a number throws from here, and the exception passes up through
    // FillExifResult.
    if (const auto* i = std::get_if<int64_t>(&V))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&V))
        return *d;
    if (const auto* s = std::get_if<std::string>(&V))
        return TextToNumber(*s);
    // An empty value counts as 0.
    return 0;
}

// An integer for a field that wants one: reals rounded half to even. False when it has no integer
// value in 64 bits.
bool AsInteger(const TExifValue& V, int64_t& Out)
{
    if (const auto* i = std::get_if<int64_t>(&V)) {
        Out = *i;
        return true;
    }
    const double d = AsNumber(V);
    // NaN, infinities and magnitudes near or beyond the int64 range fail here before rounding.
    if (!(std::fabs(d) < 9.0e18))
        return false;
    Out = Round(d);
    return true;
}

std::string AsText(const TExifValue& V)
{
    if (const auto* s = std::get_if<std::string>(&V))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&V))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&V)) {
        char buf[32];
        // to_chars gives the shortest text that reads back to the same double, e.g. 0.5 becomes
        // "0.5".
        const auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    return {};
}

void SetInt32(int32_t& Field, const TExifValue& V)
{
    int64_t i = 0;
    // A field is left unchanged when the value does not fit; a rational of 72.0 stores 72, while
    // 3e9 leaves the field.
    if (AsInteger(V, i) && i >= INT32_MIN && i <= INT32_MAX)
        Field = static_cast<int32_t>(i);
}

void SetFloat(float& Field, const TExifValue& V)
{
    const double d = AsNumber(V);
    // Infinities and values beyond float range leave the field unchanged.
    if (!(std::fabs(d) > FLT_MAX))
        Field = static_cast<float>(d);
}

struct TCodeText {
    int64_t Code;
    const char* Text;
};

// The text of a coded value; a code the table does not have leaves the field.
template <size_t N>
void SetCoded(std::string& Field, const TExifValue& V, const TCodeText (&Table)[N])
{
    int64_t code = 0;
    if (!AsInteger(V, code))
        return;
    // The first row with the code wins.
    for (const TCodeText& row : Table)
        if (row.Code == code) {
            Field = row.Text;
            return;
        }
}

// A code not listed here, such as 16, leaves the Flash text unchanged.
constexpr TCodeText FlashTexts[] = {{0, "not fired"}, {1, "fired"}, {5, "fired (#1)"}, {7, "fired (#2)"}};
constexpr TCodeText ExposureProgramTexts[] = {
    {0, "Unidentified"}, {1, "Manual"}, {2, "Normal"}, {3, "Aperture priority"}, {4, "Shutter priority"},
    {5, "Creative(slow)"}, {6, "Action(high-speed)"}, {7, "Portrait mode"}, {8, "Landscape mode"}};
constexpr TCodeText MeteringModeTexts[] = {{0, "Unknown"}, {1, "Average"}, {2, "Center"},  {3, "Spot"},
                                           {4, "MultiSpot"}, {5, "MultiSeg."}, {6, "Partial"}};
constexpr TCodeText LightSourceTexts[] = {{0, "Unknown"}, {1, "Daylight"}, {2, "Fluorescent"}, {3, "Tungsten"},
                                          {10, "Flash"}, {17, "Std A"}, {18, "Std B"}, {19, "Std C"}};
constexpr TCodeText ExposureModeTexts[] = {{0, "Auto"}, {1, "Manual"}, {2, "Auto bracket"}};

// The picture's own IFD0 and its EXIF sub-IFD; IFD1 describes the thumbnail, and maker notes use
// the tag numbers for vendor values of their own.
bool DescribesPicture(const std::string& Group) { return Group == "IFD0EXIF" || Group == "IFD0SUBEXIF"; }

// Later tags overwrite earlier ones, so when a tag appears in both picture groups or in several
// segments, the last one read wins. Kind is not consulted, so an entry with several values arrives
// as its placeholder 0.
void FillField(const tExifTag& T, tExifResultData& R)
{
    const TExifValue& v = T.Value;
    switch (T.Tag) {
    case tagExifVersion: R.ExifVersion = AsText(v); break;
    case tagDateTimeOriginal: R.DateTimeOriginal = AsText(v); break;
    case tagDateTimeDigitized: R.DateTimeDigitized = AsText(v); break;
    case tagDateTime: R.DateTime = AsText(v); break;
    case tagOrientation: {
        int64_t i = 0;
        if (AsInteger(v, i))
            R.Orientation = static_cast<uint8_t>(i & 0xFF);
        break;
    }
    case tagFocalLength: SetFloat(R.FocalLength, v); break;
    case tagFlash: SetCoded(R.Flash, v, FlashTexts); break;
    case tagImageWidth: SetInt32(R.ImageWidth, v); break;
    case tagImageLength: SetInt32(R.ImageLength, v); break;
    // Rational resolutions are rounded to whole numbers, e.g. 72/1 stores 72.
    case tagXResolution: SetInt32(R.XResolution, v); break;
    case tagYResolution: SetInt32(R.YResolution, v); break;
    case tagResolutionUnit: {
        int64_t i = 0;
        if (AsInteger(v, i))
            R.ResolutionUnit = i == 2 ? "DPI" : i == 3 ? "CM" : "";
        break;
    }
    case tagBatteryLevel: SetFloat(R.BatteryLevel, v); break;
    case tagExposureTime: SetFloat(R.ExposureTime, v); break;
    case tagFNumber: SetFloat(R.FNumber, v); break;
    case tagMake: R.Make = AsText(v); break;
    case tagModel: R.Model = AsText(v); break;
    case tagSoftware: R.Software = AsText(v); break;
    case tagArtist: R.Artist = AsText(v); break;
    case tagDocumentName: R.DocumentName = AsText(v); break;
    case tagImageDescription: R.ImageDescription = AsText(v); break;
    case tagMakerNote: R.MakerNote = AsText(v); break;
    case tagUserComment: R.UserComment = AsText(v); break;
    case tagCopyright: R.Copyright = AsText(v); break;
    case tagExposureProgram: SetCoded(R.ExposureProgram, v, ExposureProgramTexts); break;
    case tagISOSpeedRatings: SetInt32(R.ISOSpeedRatings, v); break;
    case tagSelfTimerMode: SetInt32(R.SelfTimerMode, v); break;
    case tagBrightnessValue: SetFloat(R.BrightnessValue, v); break;
    case tagExposureBiasValue: SetFloat(R.ExposureBiasValue, v); break;
    case tagMaxApertureValue: {
        const double a = AsNumber(v);
        // The value is an APEX aperture converted as roughly the square root of 2 raised to it,
        // e.g. 4 gives about 4.0; values outside 1 to 50 leave the field.
        if (a >= 1 && a <= 50)
            R.MaxApertureFNumber = static_cast<float>(std::pow(1.4142, a));
        break;
    }
    case tagSubjectDistance: SetInt32(R.SubjectDistance, v); break;
    case tagMeteringMode: SetCoded(R.MeteringMode, v, MeteringModeTexts); break;
    case tagLightSource: SetCoded(R.LightSource, v, LightSourceTexts); break;
    case tagExposureMode: SetCoded(R.ExposureMode, v, ExposureModeTexts); break;
    case tagWhiteBalance: {
        int64_t i = 0;
        if (AsInteger(v, i))
            R.WhiteBalance = i == 0 ? "Auto" : "Manual";
        break;
    }
    case tagFocalLengthIn35mmFilm: SetFloat(R.FocalLengthIn35mmFilm, v); break;
    default: break;
    }
}

}  // namespace

// Any pair other than "II" is taken as big-endian.
TExifByteOrder ExifByteOrderOf(uint8_t B0, uint8_t B1) { return B0 == 'I' && B1 == 'I' ? eoIntel : eoMotorola; }

uint16_t GetExifWord(const uint8_t* Bytes, TExifByteOrder Order)
{
    // Bytes are not bounds-checked, so the caller must ensure two are readable; 0x01 0x02 reads as
    // 0x0201 in Intel order and as 0x0102 in Motorola order.
    return Order == eoIntel ? static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8)
                            : static_cast<uint16_t>(Bytes[0] << 8 | Bytes[1]);
}

uint32_t GetExifLong(const uint8_t* Bytes, TExifByteOrder Order)
{
    const uint32_t b0 = Bytes[0], b1 = Bytes[1], b2 = Bytes[2], b3 = Bytes[3];
    // Like GetExifWord, it reads four bytes unchecked, so callers check Inside or the payload size
    // first.
    return Order == eoIntel ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

std::string ExifTagName(uint16_t Tag)
{
    // A linear scan over the table; tag 0 matches the "Unknown" row, and only numbers absent from
    // the table give "*unknown tag*".
    for (const TTagName& row : TagNames)
        if (row.Tag == Tag)
            return row.Name;
    return "*unknown tag*";
}

// Both clear functions reset by assigning a default-constructed value.
void ClearExifTags(tExifTags& Tags) { Tags = tExifTags(); }

void ClearExifResult(tExifResultData& Result) { Result = tExifResultData(); }

bool ReadIfdEntry(const std::vector<uint8_t>& Payload, uint32_t Base, uint64_t EntryPos, TExifByteOrder Order,
                  uint8_t& Kind, TExifValue& Value)
{
    // Reset first, so a false return leaves Kind at evNone and an empty Value.
    Kind = evNone;
    Value = std::monostate();
    const std::vector<uint8_t>& p = Payload;
    // The entry must lie wholly inside the payload with at least one byte after it, the same test
    // WalkIfd applies.
    if (EntryPos >= p.size() || !(p.size() - EntryPos > exif::EntrySize))
        return false;
    const uint16_t type = GetExifWord(&p[EntryPos + 2], Order);
    const uint32_t count = GetExifLong(&p[EntryPos + 4], Order);
    const uint64_t field = EntryPos + 8;
    const uint32_t width = TypeWidth(type);
    if (width == 0)
        return false;
    // Computed in 64 bits, so a count near 2^32 times a width of 8 cannot wrap.
    const uint64_t size = uint64_t{count} * width;
    // Values of up to four bytes sit in the entry itself; otherwise the field holds an offset from
    // Base. ASCII with count 3 is inline, while count 20 is read at Base plus the offset.
    const uint64_t at = size <= 4 ? field : uint64_t{Base} + GetExifLong(&p[field], Order);

    if (type == ttAscii || type == ttUndefined) {
        // Texts are cut at the end of the payload; comment fields (UNDEFINED, longer than 4
        // bytes) begin with an 8-byte character-code prefix that is not part of the text.
        uint64_t from = at, length = size;
        // UNDEFINED with count 20 reads 12 bytes starting 8 past its offset; counts 5 to 7 give an
        // empty text.
        if (type == ttUndefined && size > 4) {
            from = at + 8;
            length = size >= 8 ? size - 8 : 0;
        }
        std::string text;
        if (from < p.size()) {
            // Text that runs past the payload is cut at its end, and text starting beyond it is
            // empty but still returns true.
            length = std::min<uint64_t>(length, p.size() - from);
            text.assign(reinterpret_cast<const char*>(&p[from]), static_cast<size_t>(length));
        }
        if (type == ttAscii)
            text.resize(std::min(text.size(), text.find('\0')));
        Kind = evText;
        Value = std::move(text);
        return true;
    }
    // Arrays are not decoded: the kind records integers or rationals, and the value is a
    // placeholder 0.
    if (count > 1) {
        Kind = (type == ttRational || type == ttSRational) ? evRationals : evIntegers;
        Value = int64_t{0};
        return true;
    }
    switch (type) {
    // A single value of up to four bytes is read from the inline field; a count of 0 reads it the
    // same way.
    case ttByte: Value = int64_t{p[field]}; break;
    case ttSByte: Value = int64_t{static_cast<int8_t>(p[field])}; break;
    case ttShort: Value = int64_t{GetExifWord(&p[field], Order)}; break;
    case ttSShort: Value = int64_t{static_cast<int16_t>(GetExifWord(&p[field], Order))}; break;
    case ttLong: Value = int64_t{GetExifLong(&p[field], Order)}; break;
    case ttSLong: Value = int64_t{static_cast<int32_t>(GetExifLong(&p[field], Order))}; break;
    default: {
        // A rational whose eight bytes do not lie in the payload is not decoded.
        if (!exif::Inside(p, at, 8))
            return false;
        const uint32_t num = GetExifLong(&p[at], Order);
        uint32_t den = GetExifLong(&p[at + 4], Order);
        // A zero denominator is treated as 1, so 5/0 gives 5.0.
        if (den == 0)
            den = 1;
        // For SRATIONAL both words are read as signed, so a numerator of 0xFFFFFFFE over 2 gives
        // -1.0.
        Value = type == ttRational ? static_cast<double>(num) / den
                                   : static_cast<double>(static_cast<int32_t>(num)) / static_cast<int32_t>(den);
        Kind = evFloat;
        return true;
    }
    }
    Kind = evInteger;
    return true;
}

void ReadIfd(const std::vector<uint8_t>& Payload, uint32_t Base, uint64_t& Position, TExifByteOrder Order,
             const std::string& GroupSuffix, int ChainNumber, uint16_t MarkerIndex, tExifTags& Tags)
{
    // A fresh visited list per call, and Tags is not cleared, so repeated calls append to the list
    // and each call's cycle check covers only its own walk.
    TIfdWalk walk{Payload, Base, Order, MarkerIndex, Tags, {}};
    WalkIfd(walk, Position, GroupSuffix, ChainNumber, 0);
    // Count and Valid are recomputed over the whole list, including tags from earlier calls.
    Tags.Count = static_cast<uint16_t>(Tags.Tags.size());
    Tags.Valid = Tags.Count > 0;
}

bool ReadExifTags(const tJPegStructure& Structure, tExifTags& Tags)
{
    // Starts from an empty list; capacity for the cap is reserved so appends do not reallocate
    // during the walk.
    Tags.Tags.clear();
    Tags.Tags.reserve(MaxExifTags);
    Tags.Count = 0;
    Tags.Valid = false;
    if (Structure.Valid) {
        for (size_t i = 0; i < Structure.Markers.size() && Tags.Tags.size() < MaxExifTags; ++i) {
            const tmarker& m = Structure.Markers[i];
            TExifByteOrder order = eoMotorola;
            // GoodHeader also sets the byte order used for the whole segment.
            if (!exif::IsExifSegment(m) || !exif::GoodHeader(m.Data, order))
                continue;
            const std::vector<uint8_t>& p = m.Data;
            // Each segment gets its own visited list, since offsets refer to positions inside that
            // segment's payload.
            TIfdWalk walk{p, exif::Base, order, static_cast<uint16_t>(i), Tags, {}};
            // The long at byte 10 of the payload is read as the IFD0 offset relative to
            // exif::Base.
            uint64_t pos = exif::Base + uint64_t{GetExifLong(&p[10], order)};
            // Each pass reads one IFD in the chain and labels it by its place, giving "IFD0EXIF",
            // "IFD1EXIF", and so on.
            for (int chain = 0;; ++chain) {
                WalkIfd(walk, pos, "EXIF", chain, 0);
                // The next-IFD field is read only where the payload holds it.
                const uint32_t next = exif::Inside(p, pos, 4) ? GetExifLong(&p[pos], order) : 0;
                pos = exif::Base + uint64_t{next};
                // The chain stops at a zero link, an offset outside the payload, an IFD already
                // read, or a full list; the chain-number test allows chain numbers 0 to 10.
                if (next == 0 || chain + 1 > MaxChainNumber || pos >= p.size() || walk.WasVisited(pos) ||
                    walk.Full())
                    break;
            }
        }
    }
    // Releases the capacity reserved above once the final size is known.
    Tags.Tags.shrink_to_fit();
    Tags.Count = static_cast<uint16_t>(Tags.Tags.size());
    Tags.Valid = Tags.Count > 0;
    return Tags.Valid;
}

void FillExifResult(const tExifTags& Tags, tExifResultData& Result)
{
    // Cleared first, so nothing from an earlier call survives, and invalid tags leave ExifValid at
    // its cleared value.
    ClearExifResult(Result);
    if (!Tags.Valid)
        return;
    // Reading stops at the smaller of Count and the list size, so a Count that disagrees with the
    // list cannot index past its end.
    const size_t n = std::min<size_t>(Tags.Count, Tags.Tags.size());
    for (size_t i = 0; i < n; ++i)
        if (DescribesPicture(Tags.Tags[i].Group))
            FillField(Tags.Tags[i], Result);
    // Set even when no tag belonged to a picture group and every field kept its cleared value.
    Result.ExifValid = true;
}
