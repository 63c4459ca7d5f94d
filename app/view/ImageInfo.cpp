// Information field and status bar texts, and the miniature's placement (see ImageInfo.h).
#include "ImageInfo.h"

#include <cmath>
#include <cstdio>

#include "SysUtils.h"

namespace {

const char* const CRLF = "\r\n";

// Right-aligns Text in a field of Width by padding spaces on the left; longer text comes back
// whole, not cut: "200" at width 4 gives " 200".
std::string Padded(const std::string& Text, size_t Width)
{
    return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

// Rounds to three decimals, then formats in general notation: 2/3 gives "0.667", 2.5 stays "2.5".
std::string Rounded3(double Value, char Sep) { return FloatToStrGeneral(RoundTo3(Value), Sep); }

// Half-open range with Low included and High excluded; NaN fails both comparisons, so it is never
// in range.
bool InRange(double Value, double Low, double High) { return Value >= Low && Value < High; }

}  // namespace

double RoundTo3(double Value)
{
    // Beyond this the value has no decimals left to round, and the product could overflow.
    if (!std::isfinite(Value) || std::fabs(Value) >= 1e15)
        return Value;
    // Example: 0.66667 times 1000 is 666.67, which rounds to 667 and divides back to 0.667.
    return static_cast<double>(Round(Value * 1000.0)) / 1000.0;
}

// Prints the magnitude with 15 significant digits in scientific form, splits that into a digit
// string and an exponent, strips trailing zeros, and then either places the separator by the
// exponent or falls back to E notation.
std::string FloatToStrGeneral(double Value, char DecimalSeparator)
{
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";
    if (Value == 0)
        return "0";
    std::string sign = Value < 0 ? "-" : "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(Value));  // d.dddddddddddddde+XX: 15 digits
    std::string s = buf;
    size_t e = s.find('e');
    // The first digit plus the 14 after the point; index 1 holds the point and is skipped.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    // The exponent with its sign, read after the 'e': "e-07" gives -7.
    int exponent = std::stoi(s.substr(e + 1));
    // At least one digit always remains.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The value as rounded to 15 digits, so the lower bound below is tested on what is actually
    // shown.
    double rounded = std::stod(s);
    // Example: 0.00001 stays fixed as "0.00001", while 0.000001 goes to the E form as "1E-6".
    if (exponent < 15 && rounded >= 0.00001) {
        std::string out;
        if (exponent >= 0) {
            std::string intPart = digits.substr(0, std::min(digits.size(), static_cast<size_t>(exponent) + 1));
            // Too few digits for the integer part are made up with zeros: 1500 has digits "15" and
            // exponent 3, giving "1500" with no fraction.
            intPart.append(static_cast<size_t>(exponent) + 1 - intPart.size(), '0');
            // Whatever digits remain follow the separator: 2.5 has digits "25" and exponent 0,
            // giving "2" and then "5".
            std::string frac = digits.size() > static_cast<size_t>(exponent) + 1 ? digits.substr(exponent + 1) : "";
            out = intPart + (frac.empty() ? "" : std::string(1, DecimalSeparator) + frac);
        } else {
            // The exponent minus one gives the zeros after the separator: 0.0025 has digits "25"
            // and exponent -3, giving "0.0025".
            out = std::string("0") + DecimalSeparator + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        return sign + out;
    }
    // The E form has no plus sign and no leading zeros in the exponent: 1.5e20 becomes "1.5E20".
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1)
        mantissa += std::string(1, DecimalSeparator) + digits.substr(1);
    return sign + mantissa + "E" + std::to_string(exponent);
}

std::string DecodeQualityWord(int Quality)
{
    switch (Quality) {
    case 0:
        return "Max.Quality";
    case 1:
        return "Med.Quality";
    case 2:
        return "Low.Quality";
    default:
        return "???.Quality";
    }
}

std::string ExposureTimeText(double Seconds, char DecimalSeparator)
{
    const double t = Seconds;
    if (t == 0 || !std::isfinite(t))
        return std::string();
    // One second up to a minute shows as rounded seconds: 2.5 gives "2.5 Sec".
    if (t >= 1 && t < 60)
        return Rounded3(t, DecimalSeparator) + " Sec";
    if (t >= 60) {
        // Minutes beyond any real exposure are not split, so the integers cannot overflow.
        if (t >= 1e12)
            return Rounded3(t, DecimalSeparator) + " Sec";
        // Whole minutes are truncated and the rest is truncated to whole seconds: 150 gives 2 and
        // 30, shown as 2'30".
        int64_t minutes = Trunc(t / 60);
        int64_t seconds = Trunc(t - 60.0 * static_cast<double>(minutes));
        return IntToStr(minutes) + "'" + IntToStr(seconds) + "\"";
    }
    // Below a second: "1/n". A tiny time would make n overflow; it is shown in seconds instead.
    double reciprocal = 1.0 / t;
    if (std::fabs(reciprocal) > 1e9)
        return Rounded3(t, DecimalSeparator) + " Sec";
    // 0.004 gives a reciprocal of 250, so "1/250 Sec"; a reciprocal that is not whole is rounded,
    // so 0.3 gives "1/3 Sec".
    return "1/" + IntToStr(Round(reciprocal)) + " Sec";
}

std::string OrientationText(int Orientation)
{
    static const char* const words[] = {"Normal",       "Fliped Horiz.",        "Rotated 180°",
                                        "Fliped Vert.", "Rot.+90°,Flip Horiz.", "Rotated -90°",
                                        "Rot.+90°,Flip Vert.", "Rotated +90°"};
    // Values outside oriNormal..oriRotate270 answer empty, which BuildImageInfoText takes as no
    // line; inside, the table is indexed from oriNormal.
    if (Orientation < oriNormal || Orientation > oriRotate270)
        return std::string();
    return words[Orientation - oriNormal];
}

std::string BuildImageInfoText(const TImageInfoFacts& F, char Sep)
{
    // Without an image the field holds only this marker line.
    if (!F.HasImage)
        return std::string(" *** NO IMAGE ***") + CRLF;
    std::string s;
    // A leading asterisk marks a modified image.
    s += (F.Modified ? "*" : "") + F.FileName + CRLF;
    s += "Decode: " + DecodeQualityWord(F.DecodeQuality) + CRLF + CRLF;
    s += F.FileDate + CRLF;
    // Integer division: under 1024 bytes, including the 0 of a missing file, shows as "*unknown*".
    int64_t kb = F.FileSize / 1024;
    s += "FileSize: " + (kb > 0 ? IntToStr(kb) + " kB" : std::string("*unknown*")) + CRLF;
    s += "ImageDim: " + IntToStr(F.Width) + "x" + IntToStr(F.Height) + " px" + CRLF;
    // Height over width, with a zero width taken as ratio 1: 4000x3000 gives "1:0.75".
    double aspect = F.Width == 0 ? 1.0 : static_cast<double>(F.Height) / static_cast<double>(F.Width);
    s += "AspectR.: 1:" + Rounded3(aspect, Sep) + CRLF;
    s += CRLF;
    // A file that is not a valid JPEG ends the text after the dimensions and a blank line.
    if (!F.JpegValid)
        return s;
    // Each entry starts with CR LF, so the last one stays unterminated until the segment lines
    // after the block close it.
    auto line = [&](const char* Label, const std::string& Value) { s += CRLF + std::string(Label) + Value; };
    if (!F.HasAPP1) {
        s += "+No EXIF Segment";
    } else {
        s += "+EXIF Segment";
        std::string exposure = ExposureTimeText(F.Exif.ExposureTime, Sep);
        if (!exposure.empty())
            line("Exp.Time: ", exposure);
        // Values outside 1 to 100, including 0 and NaN, leave the line out.
        if (InRange(F.Exif.FNumber, 1, 100))
            line("FNumber : F", Rounded3(F.Exif.FNumber, Sep));
        if (F.Exif.ISOSpeedRatings >= 1 && F.Exif.ISOSpeedRatings < 30000)
            line("ISOSpeed: ", IntToStr(F.Exif.ISOSpeedRatings) + " ISO");
        if (InRange(F.Exif.FocalLength, 1, 30000))
            line("FocalLen: ", Rounded3(F.Exif.FocalLength, Sep) + " mm");
        std::string orientation = OrientationText(F.Exif.Orientation);
        if (!orientation.empty())
            line("Orientat: ", orientation);
        if (!F.Exif.Flash.empty())
            line("Flash   : ", F.Exif.Flash);
        // This CR LF and the next entry's own leading CR LF leave an empty line between the two
        // groups.
        s += CRLF;
        if (InRange(F.Exif.MaxApertureFNumber, 1, 100))
            line("FNum.Max: F", Rounded3(F.Exif.MaxApertureFNumber, Sep));
        if (F.Exif.XResolution > 0 && F.Exif.YResolution > 0)
            line("Resolut.: ", IntToStr(F.Exif.XResolution) + "x" + IntToStr(F.Exif.YResolution) + " " + F.Exif.ResolutionUnit);
        if (!F.Exif.MeteringMode.empty())
            line("Metering: ", F.Exif.MeteringMode);
        if (!F.Exif.ExposureMode.empty())
            line("Exp.Mode: ", F.Exif.ExposureMode);
        if (!F.Exif.WhiteBalance.empty())
            line("WhiteBal: ", F.Exif.WhiteBalance);
        if (!F.Exif.Make.empty())
            line("Manufact: ", F.Exif.Make);
        // An empty label puts the model on its own line under the manufacturer.
        if (!F.Exif.Model.empty())
            line("", F.Exif.Model);
    }
    // The two CR LFs end the last EXIF line and leave a blank one before the segment lines.
    s += std::string(CRLF) + CRLF + (F.HasAPP13 ? "+IPTC Segment avail." : "+No IPTC Segment") + CRLF;
    if (!F.HasCOM) {
        s += std::string(CRLF) + "+No COMMENT Segment" + CRLF;
    } else {
        s += std::string(CRLF) + "+COMMENT Segment:";
        // A comment segment without text shows its heading alone.
        if (F.HasComment)
            s += CRLF + F.Comment;
    }
    return s;
}

std::string ImageStatusText(const TImageStatusFacts& F, char Sep)
{
    if (!F.HasView)
        return "*unknown*";
    // ListIndex counts from zero and is shown from one, so index 4 of 12 reads "5/12"; widening
    // first keeps the +1 from overflowing.
    std::string s = IntToStr(static_cast<int64_t>(F.ListIndex) + 1) + "/" + IntToStr(F.ListCount) + " (" +
                    DecodeQualityWord(F.DecodeQuality) + ")";
    // The size appears only for an existing file; under 1 kB it reads "*unknown*".
    if (F.FileExists) {
        int64_t kb = F.FileSize / 1024;
        s += " " + (kb > 0 ? IntToStr(kb) + "kB" : std::string("*unknown*"));
    }
    if (F.HasBitmap) {
        s += " " + IntToStr(F.Width) + "x" + IntToStr(F.Height);
        double ratio = F.Width == 0 ? 1.0 : static_cast<double>(F.Height) / static_cast<double>(F.Width);
        s += " (1:" + Rounded3(ratio, Sep) + ")";
    }
    if (F.OverExposureShown)
        s += " *Over*";
    if (F.UnderExposureShown)
        s += " *Under*";
    if (F.Damaged)
        s += " *Damaged*";
    s += " " + F.FileName;
    return s;
}

std::string LayerStatusText(bool HasLayer, bool CropMode, bool ZoomMode, float Left, float Top, float Right,
                            float Bottom, char Sep)
{
    if (!HasLayer || (!CropMode && !ZoomMode))
        return std::string();
    float w = Right - Left;
    float h = Bottom - Top;
    // Both ratios, height over width and width over height, with a zero divisor giving 1: a
    // 200x100 selection shows "(1:0.5)(1:2)".
    float r1 = w == 0 ? 1.0f : h / w;
    float r2 = h == 0 ? 1.0f : w / h;
    auto whole = [](float v) -> std::string {
        // Sides that are not finite or beyond 2e9 read "*unknown*", so the rounding stays within
        // integer range.
        if (!std::isfinite(v) || std::fabs(v) > 2e9f)
            return "*unknown*";
        return IntToStr(Round(v));
    };
    // When both modes are on, the label reads "Zoom:".
    return std::string(ZoomMode ? "Zoom:" : "Crop:") + Padded(whole(w), 4) + "x" + Padded(whole(h), 4) + "px (1:" +
           Rounded3(r1, Sep) + ")(1:" + Rounded3(r2, Sep) + ")";
}

std::string ScaleStatusText(TScaleShown Mode, float Scale)
{
    switch (Mode) {
    case ssActualSize:
        return " 100%";
    case ssFreeScale: {
        // A Scale of 1.1 gives about 110.0000024, which rounds to 110 and shows as " 110%".
        double percent = static_cast<double>(Scale) * 100.0;
        if (!std::isfinite(percent) || std::fabs(percent) > 2e9)
            return "*unknown*";
        return Padded(IntToStr(Round(percent)), 4) + "%";
    }
    case ssFit:
        return " Fit ";
    // ssStretched falls here as well.
    default:
        return "*unknown*";
    }
}

TRect MiniatureRect(int Width, int Height, int SourceWidth, int SourceHeight)
{
    // Width over height, with a zero height giving 1.
    float ratio = SourceHeight == 0 ? 1.0f : static_cast<float>(SourceWidth) / static_cast<float>(SourceHeight);
    TRect d{0, 0, Width, Height};
    if (SourceWidth == SourceHeight)
        return d;
    // A landscape source spans the full width and is centred vertically: in a 200x150 miniature, a
    // 4000x2000 source gives ratio 2, h 100, Top 25 and Bottom 125.
    if (SourceHeight < SourceWidth) {
        int h = static_cast<int>(Trunc(static_cast<double>(Width) / static_cast<double>(ratio)));
        d.Top = (Height - h) / 2;
        d.Bottom = d.Top + h;
    } else {
        // A portrait source spans the full height, with its width truncated, and is centred
        // horizontally.
        int w = static_cast<int>(Trunc(static_cast<double>(Height) * static_cast<double>(ratio)));
        d.Left = (Width - w) / 2;
        d.Right = d.Left + w;
    }
    return d;
}
