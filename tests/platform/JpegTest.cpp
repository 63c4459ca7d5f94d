// Tests of the JPEG graphic: header sizes, decoding checked byte for byte against djpeg of the same
// library, CMYK/YCCK colours, encoding checked with another decoder, and the error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <jpeglib.h>

#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "LibjpegEncode.h"
#include "TestUtil.h"

extern char** environ;

namespace {

// ---- Tools and files ----

// ImageMagick's own binary when it is where Debian puts it, else whatever the PATH has.
std::string ConvertTool() { return ::access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert"; }

// Runs a program from an argument vector (no shell) with its output thrown away; its exit status,
// or -1 when it could not run.
int RunTool(const std::vector<std::string>& Args)
{
    std::vector<char*> argv;
    for (const auto& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::vector<uint8_t> ReadBytes(const std::string& Path)
{
    TMemoryStream s;
    s.LoadFromFile(Path);
    return s.Bytes();
}

void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Data) { WriteFileAtomically(Path, Data); }

// Pixels of a PPM (3 channels) or PGM (1 channel) file with 8-bit samples.
struct TPnm {
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Data;
    const uint8_t* Pixel(int X, int Y) const { return &Data[(static_cast<size_t>(Y) * Width + X) * Channels]; }
};

TPnm ReadPnm(const std::string& Path)
{
    const std::vector<uint8_t> b = ReadBytes(Path);
    TPnm out;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < b.size() && (std::isspace(b[pos]) || b[pos] == '#')) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < b.size() && !std::isspace(b[pos]))
            t += static_cast<char>(b[pos++]);
        return t;
    };
    const std::string magic = token();
    out.Channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    out.Width = std::stoi(token());
    out.Height = std::stoi(token());
    if (std::stoi(token()) != 255 || out.Channels == 0)
        return {};
    ++pos;  // the single white space after the maximum value
    const size_t n = static_cast<size_t>(out.Width) * out.Height * out.Channels;
    if (b.size() < pos + n)
        return {};
    out.Data.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return out;
}

void WritePpm(const std::string& Path, int Width, int Height, const std::vector<uint8_t>& Rgb)
{
    const std::string head = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    std::vector<uint8_t> b(head.begin(), head.end());
    b.insert(b.end(), Rgb.begin(), Rgb.end());
    WriteBytes(Path, b);
}

// A picture with smooth gradients, hard edges and fine texture, so that chroma upsampling, the DCT
// method and block smoothing all leave their mark. RGB bytes.
std::vector<uint8_t> PhotoLike(int Width, int Height)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 25) - 12;
            const double fx = static_cast<double>(x) / Width, fy = static_cast<double>(y) / Height;
            int r = static_cast<int>(255 * fx), g = static_cast<int>(255 * fy);
            int b = static_cast<int>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
            const double dx = fx - 0.6, dy = fy - 0.4;
            if (dx * dx + dy * dy < 0.04) {  // a saturated disc with a hard rim
                r = 230;
                g = 30;
                b = 40;
            }
            if ((x / 16 + y / 16) % 7 == 0) {
                r = 255 - r;
                g = 255 - g;
            }
            auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
            uint8_t* p = &rgb[(static_cast<size_t>(y) * Width + x) * 3];
            p[0] = clamp(r + noise);
            p[1] = clamp(g + noise);
            p[2] = clamp(b + noise);
        }
    return rgb;
}

// $AARRGGBB pixels of RGB bytes.
std::vector<uint32_t> ToBgra(const std::vector<uint8_t>& Rgb)
{
    std::vector<uint32_t> px(Rgb.size() / 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | (uint32_t(Rgb[i * 3]) << 16) | (uint32_t(Rgb[i * 3 + 1]) << 8) | Rgb[i * 3 + 2];
    return px;
}

enum TFourComponents { fcPlainCmyk, fcAdobeCmyk, fcAdobeYcck };

// Four-component files written with libjpeg itself: plain ink amounts without an Adobe marker, or
// CMYK or YCCK with the Adobe marker, whose samples are stored inverted as Photoshop does. Ink holds
// C, M, Y, K per pixel.
std::vector<uint8_t> WriteFourComponentJpeg(int Width, int Height, TFourComponents Kind, std::vector<uint8_t>& Ink)
{
    Ink.assign(static_cast<size_t>(Width) * Height * 4, 0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t* p = &Ink[(static_cast<size_t>(y) * Width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / Width);
            p[1] = static_cast<uint8_t>(y * 255 / Height);
            p[2] = static_cast<uint8_t>((x + y) * 127 / (Width + Height));
            p[3] = static_cast<uint8_t>(40 + (x / 32 % 2) * 60);
        }
    return EncodeWithLibjpeg(
        Width, Height, 4, JCS_CMYK,
        [Kind](jpeg_compress_struct& c) {
            jpeg_set_colorspace(&c, Kind == fcAdobeYcck ? JCS_YCCK : JCS_CMYK);
            c.write_Adobe_marker = Kind != fcPlainCmyk;
        },
        [&](int Row, uint8_t* Samples) {
            const uint8_t* src = &Ink[static_cast<size_t>(Row) * Width * 4];
            for (size_t i = 0; i < static_cast<size_t>(Width) * 4; ++i)
                Samples[i] = Kind == fcPlainCmyk ? src[i] : static_cast<uint8_t>(255 - src[i]);
        });
}

// ---- JPEG structure ----

struct TSegment {
    uint8_t Code;
    size_t Offset;  // of the FF
    size_t Length;  // marker, length field and payload; for SOS also the entropy-coded data after it
};

std::vector<TSegment> SplitJpeg(const std::vector<uint8_t>& D)
{
    std::vector<TSegment> out;
    size_t pos = 2;
    while (pos + 1 < D.size()) {
        if (D[pos] != 0xFF)
            break;
        while (pos + 1 < D.size() && D[pos + 1] == 0xFF)
            ++pos;
        const uint8_t code = D[pos + 1];
        if (code == 0xD9) {
            out.push_back({code, pos, 2});
            break;
        }
        if (pos + 3 >= D.size())
            break;
        size_t end = pos + 2 + (size_t(D[pos + 2]) << 8 | D[pos + 3]);
        if (code == 0xDA) {
            while (end + 1 < D.size() &&
                   !(D[end] == 0xFF && D[end + 1] != 0 && !(D[end + 1] >= 0xD0 && D[end + 1] <= 0xD7)))
                ++end;
        }
        out.push_back({code, pos, end - pos});
        pos = end;
    }
    return out;
}

bool HasSegment(const std::vector<uint8_t>& D, uint8_t Code)
{
    for (const auto& s : SplitJpeg(D))
        if (s.Code == Code)
            return true;
    return false;
}

const TSegment* FindSegment(const std::vector<TSegment>& Segments, uint8_t Code)
{
    for (const auto& s : Segments)
        if (s.Code == Code)
            return &s;
    return nullptr;
}

// The file with the frame header's height and width replaced.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> D, int Width, int Height)
{
    for (const auto& s : SplitJpeg(D))
        if (s.Code == 0xC0 || s.Code == 0xC2) {
            D[s.Offset + 5] = static_cast<uint8_t>(Height >> 8);
            D[s.Offset + 6] = static_cast<uint8_t>(Height);
            D[s.Offset + 7] = static_cast<uint8_t>(Width >> 8);
            D[s.Offset + 8] = static_cast<uint8_t>(Width);
        }
    return D;
}

// A progressive file followed by copies of its last scan header, without data, until it holds Scans
// scans in all: a small file that asks for a pass over the picture per scan.
std::vector<uint8_t> WithScanCount(const std::vector<uint8_t>& D, int Scans)
{
    const auto segs = SplitJpeg(D);
    std::vector<const TSegment*> sos;
    for (const auto& s : segs)
        if (s.Code == 0xDA)
            sos.push_back(&s);
    const TSegment& last = *sos.back();
    const size_t header = 2 + (size_t(D[last.Offset + 2]) << 8 | D[last.Offset + 3]);
    std::vector<uint8_t> out(D.begin(), D.begin() + static_cast<std::ptrdiff_t>(last.Offset + last.Length));
    for (int i = static_cast<int>(sos.size()); i < Scans; ++i)
        out.insert(out.end(), D.begin() + static_cast<std::ptrdiff_t>(last.Offset),
                   D.begin() + static_cast<std::ptrdiff_t>(last.Offset + header));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

int ScanCount(const std::vector<uint8_t>& D)
{
    int n = 0;
    for (const auto& s : SplitJpeg(D))
        n += s.Code == 0xDA;
    return n;
}

// ---- Pixel comparisons ----

// Every pixel of a $AARRGGBB block equals the PNM reference (grey references stand for B = G = R),
// and every alpha is 255.
::testing::AssertionResult SameAsReference(const std::vector<uint32_t>& Px, int Width, int Height, const TPnm& Ref)
{
    if (Ref.Width != Width || Ref.Height != Height)
        return ::testing::AssertionFailure() << "size " << Width << "x" << Height << ", reference " << Ref.Width
                                             << "x" << Ref.Height;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const uint32_t p = Px[static_cast<size_t>(y) * Width + x];
            const uint8_t* r = Ref.Pixel(x, y);
            const uint32_t want = 0xFF000000u | (Ref.Channels == 3 ? (uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2])
                                                                   : (uint32_t(r[0]) * 0x010101u));
            if (p != want)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << std::hex << p << ", djpeg gives " << want;
        }
    return ::testing::AssertionSuccess();
}

// The largest channel difference between $AARRGGBB pixels and an RGB reference of the same size.
int MaxDifference(const std::vector<uint32_t>& Px, const std::vector<uint8_t>& Rgb)
{
    int worst = 0;
    for (size_t i = 0; i < Px.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int got = static_cast<int>((Px[i] >> (16 - 8 * c)) & 0xFF);
            worst = std::max(worst, std::abs(got - Rgb[i * 3 + c]));
        }
    return worst;
}

double MeanDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B)
{
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
        sum += std::abs(int(A[i]) - int(B[i]));
    return A.empty() ? 0 : sum / static_cast<double>(A.size());
}

std::vector<uint32_t> DecodePixels(TJPEGImage& J)
{
    std::vector<uint32_t> px(static_cast<size_t>(J.Width()) * J.Height(), 0);
    EXPECT_TRUE(J.DrawToPixels(px.data(), J.Width(), J.Height()));
    return px;
}

std::unique_ptr<TJPEGImage> Load(const std::vector<uint8_t>& Data)
{
    auto j = std::make_unique<TJPEGImage>();
    j->SetData(Data);
    return j;
}

void LoadInto(TJPEGImage& J, const std::vector<uint8_t>& Data)
{
    TMemoryStream s;
    s.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    s.SetPosition(0);
    J.LoadFromStream(s);
}

const char* ScaleArg(TJPEGScale S)
{
    static const char* const args[] = {"1/1", "1/2", "1/4", "1/8"};
    return args[S];
}

// ---- Fixtures made once per test program ----

struct TJpegFiles {
    TTempDir Dir;
    bool Ok = false;
    std::string Gradient, Odd, Grey, Progressive, Cmyk;
    std::vector<uint8_t> GradientRgb, CmykRgb;

    TJpegFiles()
    {
        if (!HaveProgram("cjpeg") || !HaveProgram("djpeg"))
            return;
        GradientRgb = PhotoLike(640, 480);
        WritePpm(Dir.File("gradient.ppm"), 640, 480, GradientRgb);
        WritePpm(Dir.File("odd.ppm"), 1001, 667, PhotoLike(1001, 667));
        Gradient = Dir.File("gradient.jpg");
        Odd = Dir.File("odd.jpg");
        Grey = Dir.File("grey.jpg");
        Progressive = Dir.File("progressive.jpg");
        Ok = RunTool({"cjpeg", "-quality", "85", "-outfile", Gradient, Dir.File("gradient.ppm")}) == 0 &&
             // 4:2:2, so the other upsampler runs too
             RunTool({"cjpeg", "-quality", "90", "-sample", "2x1", "-outfile", Odd, Dir.File("odd.ppm")}) == 0 &&
             RunTool({"cjpeg", "-grayscale", "-outfile", Grey, Dir.File("odd.ppm")}) == 0 &&
             RunTool({"cjpeg", "-progressive", "-quality", "80", "-outfile", Progressive, Dir.File("odd.ppm")}) == 0;
        if (RunTool({ConvertTool(), Dir.File("gradient.ppm"), "-colorspace", "CMYK", "-quality", "95",
                     Dir.File("cmyk.jpg")}) == 0 &&
            RunTool({ConvertTool(), "-define", "jpeg:dct-method=float", Dir.File("cmyk.jpg"), "-colorspace", "sRGB",
                     "-depth", "8", Dir.File("cmyk-im.ppm")}) == 0) {
            Cmyk = Dir.File("cmyk.jpg");
            CmykRgb = ReadPnm(Dir.File("cmyk-im.ppm")).Data;
        }
    }

    // djpeg's decode of File with the switches that match the performance setting.
    TPnm Djpeg(const std::string& File, TJPEGScale Scale, TJPEGPerformance Perf, bool Grey = false)
    {
        const std::string out = Dir.File("ref.pnm");
        std::vector<std::string> args = {"djpeg"};
        if (Perf == jpBestQuality)
            args.insert(args.end(), {"-dct", "float"});
        else
            args.insert(args.end(), {"-dct", "fast", "-nosmooth"});
        if (Grey)
            args.push_back("-grayscale");
        args.insert(args.end(), {"-scale", ScaleArg(Scale), "-pnm", "-outfile", out, File});
        const int rc = RunTool(args);
        if (rc != 0 && rc != 2)  // 2: warnings, e.g. a cut-off file
            return {};
        return ReadPnm(out);
    }
};

class JpegTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Files)
            Files = new TJpegFiles();
    }
    static void TearDownTestSuite()
    {
        delete Files;
        Files = nullptr;
    }
    void SetUp() override
    {
        if (!Files->Ok)
            GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed";
    }
    static TJpegFiles* Files;
};
TJpegFiles* JpegTest::Files = nullptr;

// ---- Header and sizes ----

TEST_F(JpegTest, HeaderSizesAtEveryScaleRoundUp)
{
    struct Case {
        std::string TJpegFiles::*File;
        int W[4], H[4];
    };
    const Case cases[] = {
        {&TJpegFiles::Gradient, {640, 320, 160, 80}, {480, 240, 120, 60}},
        {&TJpegFiles::Odd, {1001, 501, 251, 126}, {667, 334, 167, 84}},
        {&TJpegFiles::Progressive, {1001, 501, 251, 126}, {667, 334, 167, 84}},
    };
    for (const auto& c : cases) {
        TJPEGImage j;
        j.LoadFromFile(Files->*c.File);
        EXPECT_FALSE(j.Empty());
        for (int s = 0; s < 4; ++s) {
            j.SetScale(static_cast<TJPEGScale>(s));
            EXPECT_EQ(j.Width(), c.W[s]) << Files->*c.File << " scale " << s;
            EXPECT_EQ(j.Height(), c.H[s]) << Files->*c.File << " scale " << s;
        }
    }
}

TEST_F(JpegTest, NewGraphicIsEmpty)
{
    TJPEGImage j;
    EXPECT_TRUE(j.Empty());
    EXPECT_EQ(j.Width(), 0);
    EXPECT_EQ(j.Height(), 0);
    uint32_t px = 0;
    EXPECT_FALSE(j.DrawToPixels(&px, 1, 1));
}

// ---- Decoding against djpeg ----

TEST_F(JpegTest, DecodesLikeDjpegAtEveryScaleAndPerformance)
{
    const std::string TJpegFiles::*files[] = {&TJpegFiles::Gradient, &TJpegFiles::Odd, &TJpegFiles::Grey,
                                              &TJpegFiles::Progressive};
    for (auto file : files) {
        const std::string& path = Files->*file;
        TJPEGImage j;
        j.LoadFromFile(path);
        for (TJPEGPerformance perf : {jpBestQuality, jpBestSpeed})
            for (int s = 0; s < 4; ++s) {
                const auto scale = static_cast<TJPEGScale>(s);
                j.SetPerformance(perf);
                j.SetScale(scale);
                SCOPED_TRACE(path + " scale " + ScaleArg(scale) + (perf == jpBestSpeed ? " best speed" : " best quality"));
                const TPnm ref = Files->Djpeg(path, scale, perf);
                ASSERT_FALSE(ref.Data.empty());
                EXPECT_TRUE(SameAsReference(DecodePixels(j), j.Width(), j.Height(), ref));
            }
    }
}

TEST_F(JpegTest, BitmapIs24BitDecodeLikeDjpeg)
{
    for (TJPEGPerformance perf : {jpBestQuality, jpBestSpeed}) {
        TJPEGImage j;
        j.LoadFromFile(Files->Odd);
        j.SetPerformance(perf);
        j.SetScale(jsHalf);
        const TPnm ref = Files->Djpeg(Files->Odd, jsHalf, perf);
        TBitmap& b = j.Bitmap();
        ASSERT_EQ(b.PixelFormat(), pf24bit);
        ASSERT_EQ(b.Width(), ref.Width);
        ASSERT_EQ(b.Height(), ref.Height);
        bool same = true;
        for (int y = 0; y < b.Height() && same; ++y) {
            const uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < b.Width() && same; ++x) {
                const uint8_t* r = ref.Pixel(x, y);
                same = row[x * 3] == r[2] && row[x * 3 + 1] == r[1] && row[x * 3 + 2] == r[0];
                EXPECT_TRUE(same) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST_F(JpegTest, GrayscaleSettingDecodesLuminance)
{
    TJPEGImage j;
    j.LoadFromFile(Files->Gradient);
    j.Grayscale = true;
    for (TJPEGPerformance perf : {jpBestQuality, jpBestSpeed}) {
        j.SetPerformance(perf);
        EXPECT_TRUE(SameAsReference(DecodePixels(j), j.Width(), j.Height(),
                                    Files->Djpeg(Files->Gradient, jsFullSize, perf, true)));
    }
    // The 24-bit bitmap follows the setting as well.
    const uint8_t* row = j.Bitmap().ScanLine(10);
    EXPECT_EQ(row[30], row[31]);
    EXPECT_EQ(row[31], row[32]);
}

// The road of the 32-bit bitmap's assignment and of the picture container: a registered extension
// gives the JPEG graphic, a platform bitmap assigned from it draws the same pixels.
TEST_F(JpegTest, PictureContainerAndBitmapAssignment)
{
    for (const char* ext : {"jpg", "jpeg", "JPG"}) {
        const std::string path = Files->Dir.File(std::string("copy.") + ext);
        WriteBytes(path, ReadBytes(Files->Gradient));
        TPicture pic;
        pic.LoadFromFile(path);
        auto* j = dynamic_cast<TJPEGImage*>(pic.Graphic());
        ASSERT_NE(j, nullptr) << ext;
        EXPECT_EQ(pic.Width(), 640);
    }
    TJPEGImage j;
    j.LoadFromFile(Files->Gradient);
    j.SetScale(jsQuarter);
    TBitmap b;
    b.Assign(&j);
    ASSERT_EQ(b.Width(), 160);
    ASSERT_EQ(b.Height(), 120);
    const QImage img = b.ToARGB();
    std::vector<uint32_t> px(160 * 120);
    for (int y = 0; y < 120; ++y)
        std::memcpy(&px[static_cast<size_t>(y) * 160], img.constScanLine(y), 160 * 4);
    EXPECT_TRUE(SameAsReference(px, 160, 120, Files->Djpeg(Files->Gradient, jsQuarter, jpBestQuality)));
}

TEST_F(JpegTest, DrawScalesIntoTheCanvasRectangle)
{
    TJPEGImage j;
    j.LoadFromFile(Files->Gradient);
    const std::vector<uint32_t> full = DecodePixels(j);
    QImage target(200, 100, QImage::Format_RGB32);
    target.fill(Qt::black);
    TCanvas canvas;
    canvas.SetTarget(&target);
    j.Draw(canvas, TRect{10, 10, 10 + 320, 10 + 240});  // half size, clipped by the target
    // Outside the rectangle nothing changed; inside, the picture at half size (nearest pixel).
    EXPECT_EQ(target.pixel(5, 5), 0xFF000000u);
    for (auto [x, y] : {std::pair{12, 12}, std::pair{150, 60}, std::pair{199, 99}}) {
        const QRgb got = target.pixel(x, y);
        const uint32_t want = full[static_cast<size_t>((y - 10) * 2) * 640 + (x - 10) * 2];
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 40) << x << "," << y;
    }
}

// ---- CMYK and YCCK ----

TEST_F(JpegTest, CmykFromImageMagickDecodesToItsColours)
{
    if (Files->Cmyk.empty())
        GTEST_SKIP() << "ImageMagick convert not installed";
    TJPEGImage j;
    j.LoadFromFile(Files->Cmyk);
    ASSERT_EQ(j.Width(), 640);
    const std::vector<uint32_t> px = DecodePixels(j);
    ASSERT_EQ(Files->CmykRgb.size(), px.size() * 3);
    EXPECT_LE(MaxDifference(px, Files->CmykRgb), 1);
    for (uint32_t p : px)
        ASSERT_EQ(p >> 24, 0xFFu);
    // The 24-bit bitmap converts the same way, at a reduced scale too.
    j.SetScale(jsHalf);
    TBitmap& b = j.Bitmap();
    ASSERT_EQ(b.Width(), 320);
    std::vector<uint32_t> half(320 * 240);
    ASSERT_TRUE(j.DrawToPixels(half.data(), 320, 240));
    for (int y = 0; y < 240; y += 7) {
        const uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 320; x += 5) {
            const uint32_t p = half[static_cast<size_t>(y) * 320 + x];
            ASSERT_EQ(row[x * 3], p & 0xFF);
            ASSERT_EQ(row[x * 3 + 1], (p >> 8) & 0xFF);
            ASSERT_EQ(row[x * 3 + 2], (p >> 16) & 0xFF);
        }
    }
}

TEST_F(JpegTest, FourComponentFilesDecodeToTheirInkColours)
{
    // Expected colours from the ink amounts that were compressed: R = (1 - C)(1 - K) and so on.
    for (TFourComponents kind : {fcPlainCmyk, fcAdobeCmyk, fcAdobeYcck}) {
        SCOPED_TRACE(kind == fcPlainCmyk ? "plain CMYK" : kind == fcAdobeCmyk ? "Adobe CMYK" : "Adobe YCCK");
        std::vector<uint8_t> ink;
        const std::vector<uint8_t> file = WriteFourComponentJpeg(96, 64, kind, ink);
        ASSERT_EQ(HasSegment(file, 0xEE), kind != fcPlainCmyk);
        auto j = Load(file);
        const std::vector<uint32_t> px = DecodePixels(*j);
        std::vector<uint8_t> want(px.size() * 3);
        for (size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 3; ++c)
                want[i * 3 + c] = static_cast<uint8_t>((255 - ink[i * 4 + c]) * (255 - ink[i * 4 + 3]) / 255);
        EXPECT_LE(MaxDifference(px, want), 8);  // lossy at quality 95
        if (kind != fcPlainCmyk && !Files->Cmyk.empty()) {
            // ImageMagick agrees for the Adobe files (it takes every CMYK file for inverted).
            const std::string path = Files->Dir.File("four.jpg");
            WriteBytes(path, file);
            ASSERT_EQ(RunTool({ConvertTool(), "-define", "jpeg:dct-method=float", path, "-colorspace", "sRGB",
                               "-depth", "8", Files->Dir.File("four.ppm")}),
                      0);
            EXPECT_LE(MaxDifference(px, ReadPnm(Files->Dir.File("four.ppm")).Data), 1);
        }
    }
}

// ---- Damaged and hostile files ----

TEST_F(JpegTest, TruncatedFileGivesThePartialPictureWithoutError)
{
    for (const std::string* path : {&Files->Gradient, &Files->Progressive}) {
        const std::vector<uint8_t> whole = ReadBytes(*path);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
        const std::string cutPath = Files->Dir.File("cut.jpg");
        WriteBytes(cutPath, cut);
        TJPEGImage j;
        ASSERT_NO_THROW(j.LoadFromFile(cutPath));
        for (TJPEGPerformance perf : {jpBestQuality, jpBestSpeed}) {
            j.SetPerformance(perf);
            std::vector<uint32_t> px(static_cast<size_t>(j.Width()) * j.Height());
            ASSERT_NO_THROW(j.DrawToPixels(px.data(), j.Width(), j.Height())) << *path;
            // Shown, but known to be damaged: the data ended early.
            EXPECT_TRUE(j.LastDecode().PixelsStarted) << *path;
            EXPECT_TRUE(j.LastDecode().Damaged) << *path;
            EXPECT_TRUE(j.LastDecode().DataEnded) << *path;
            EXPECT_FALSE(j.LastDecode().Problem.empty()) << *path;
            // djpeg keeps block smoothing on in every mode; it matches the best-speed decode of a
            // cut-off progressive file only where smoothing does not apply.
            if (perf == jpBestQuality || *path == Files->Gradient) {
                EXPECT_TRUE(SameAsReference(px, j.Width(), j.Height(), Files->Djpeg(cutPath, jsFullSize, perf)))
                    << *path;
            }
        }
    }
}

TEST_F(JpegTest, AWholeFileIsNotDamagedAndAFailedStartWritesNoPixel)
{
    auto whole = Load(ReadBytes(Files->Progressive));
    std::vector<uint32_t> px(static_cast<size_t>(whole->Width()) * whole->Height());
    ASSERT_TRUE(whole->DrawToPixels(px.data(), whole->Width(), whole->Height()));
    EXPECT_TRUE(whole->LastDecode().PixelsStarted);
    EXPECT_FALSE(whole->LastDecode().Damaged);
    EXPECT_FALSE(whole->LastDecode().DataEnded);

    // Too many scans are found while the decoder starts: PrepareToDraw raises, and nothing was written.
    auto hostile = Load(WithScanCount(ReadBytes(Files->Progressive), TJPEGImage::MaxScans + 1));
    EXPECT_THROW(hostile->PrepareToDraw(), EJpegError);
    EXPECT_FALSE(hostile->LastDecode().PixelsStarted);
    EXPECT_FALSE(hostile->LastDecode().Problem.empty());
    // A started decode is the one the next draw continues: the rows equal a draw from scratch.
    auto again = Load(ReadBytes(Files->Progressive));
    again->PrepareToDraw();
    std::vector<uint32_t> continued(px.size());
    ASSERT_TRUE(again->DrawToPixels(continued.data(), again->Width(), again->Height()));
    EXPECT_EQ(continued, px);
}

TEST_F(JpegTest, ATurnedDrawIsThePlainDrawTurned)
{
    // Whole and cut-off files, at a scale whose height is no multiple of the decoder's batch.
    const std::vector<uint8_t> whole = ReadBytes(Files->Gradient);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    for (const auto* data : {&whole, &cut})
        for (TJPEGScale scale : {jsFullSize, jsEighth})
            for (int turn : {1, 2, 3}) {
                SCOPED_TRACE(std::to_string(turn) + (data == &cut ? " cut" : " whole") + " scale " + std::to_string(scale));
                auto j = Load(*data);
                j->SetScale(scale);
                const int w = j->Width(), h = j->Height();
                std::vector<uint32_t> plain(static_cast<size_t>(w) * h);
                ASSERT_TRUE(j->DrawToPixels(plain.data(), w, h));
                std::vector<uint32_t> turned(plain.size());
                ASSERT_TRUE(j->DrawTurnedToPixels(turned.data(), turn));
                EXPECT_EQ(j->LastDecode().Damaged, data == &cut);
                const int tw = turn == 2 ? w : h;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int tx = turn == 1 ? h - 1 - y : turn == 2 ? w - 1 - x : y;
                        const int ty = turn == 1 ? x : turn == 2 ? h - 1 - y : w - 1 - x;
                        ASSERT_EQ(turned[static_cast<size_t>(ty) * tw + tx], plain[static_cast<size_t>(y) * w + x])
                            << x << "," << y;
                    }
            }
}

TEST_F(JpegTest, UnreadableDataRaisesJpegErrorAndIsNotKept)
{
    const std::vector<uint8_t> good = ReadBytes(Files->Gradient);
    std::vector<uint8_t> garbage(5000);
    uint32_t seed = 7;
    for (auto& b : garbage) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    const Case cases[] = {
        {"random bytes", garbage},
        {"empty", {}},
        {"start marker only", {0xFF, 0xD8}},
        {"header cut before the frame", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"huge frame 60000 x 60000", WithFrameSize(good, 60000, 60000)},
        {"just above the pixel cap", WithFrameSize(good, 16384, 16385)},
        {"zero height", WithFrameSize(good, 640, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto j = Load(good);  // a loaded picture that a failed load must not leave behind
        try {
            LoadInto(*j, c.Data);
            ADD_FAILURE() << "no exception";
        } catch (const EJpegError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
        }
        EXPECT_TRUE(j->Empty());
        EXPECT_EQ(j->Width(), 0);
        // The picture container reports the failure too.
        const std::string path = Files->Dir.File("bad.jpg");
        WriteBytes(path, c.Data);
        TPicture pic;
        EXPECT_THROW(pic.LoadFromFile(path), EJpegError);
    }
    // At the cap itself the header still reads (nothing is decoded here).
    EXPECT_EQ(Load(WithFrameSize(good, 16384, 16384))->Width(), 16384);
}

TEST_F(JpegTest, ScanLimitStopsCraftedProgressiveFiles)
{
    const std::vector<uint8_t> prog = ReadBytes(Files->Progressive);
    ASSERT_GT(ScanCount(prog), 2);
    {
        auto j = Load(WithScanCount(prog, TJPEGImage::MaxScans));
        j->SetScale(jsEighth);
        std::vector<uint32_t> px(static_cast<size_t>(j->Width()) * j->Height());
        EXPECT_NO_THROW(j->DrawToPixels(px.data(), j->Width(), j->Height()));
    }
    const std::vector<uint8_t> hostile = WithScanCount(prog, TJPEGImage::MaxScans + 1);
    ASSERT_EQ(ScanCount(hostile), TJPEGImage::MaxScans + 1);
    auto j = Load(hostile);  // the header is fine
    std::vector<uint32_t> px(static_cast<size_t>(j->Width()) * j->Height());
    try {
        j->DrawToPixels(px.data(), j->Width(), j->Height());
        ADD_FAILURE() << "no exception";
    } catch (const EJpegError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u);
    }
    EXPECT_THROW(j->Bitmap(), EJpegError);
    TBitmap b;
    EXPECT_THROW(b.Assign(j.get()), EJpegError);
    // djpeg with the same limit refuses it as well.
    const std::string path = Files->Dir.File("scans.jpg");
    WriteBytes(path, hostile);
    EXPECT_NE(RunTool({"djpeg", "-maxscans", std::to_string(TJPEGImage::MaxScans), "-outfile", "/dev/null", path}), 0);
}

// A progressive file keeps the coefficients of the whole picture, whatever the scale it is decoded
// at: at the pixel cap with three full-size components they would take 1.5 GiB, asked for by a file
// of a few hundred bytes. Such a file is refused instead.
TEST_F(JpegTest, WorkingMemoryOfProgressiveFilesIsBounded)
{
    const std::string full = Files->Dir.File("full444.jpg");
    ASSERT_EQ(RunTool({"cjpeg", "-progressive", "-sample", "1x1", "-outfile", full, Files->Dir.File("odd.ppm")}), 0);
    const std::vector<uint8_t> hostile = WithFrameSize(ReadBytes(full), 16384, 16384);
    auto j = Load(hostile);  // the header is within the pixel cap
    j->SetScale(jsEighth);
    std::vector<uint32_t> px(static_cast<size_t>(j->Width()) * j->Height());
    try {
        j->DrawToPixels(px.data(), j->Width(), j->Height());
        ADD_FAILURE() << "no exception";
    } catch (const EJpegError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u);
    }
    // The same file at its own size decodes.
    auto small = Load(ReadBytes(full));
    std::vector<uint32_t> ok(static_cast<size_t>(small->Width()) * small->Height());
    EXPECT_TRUE(small->DrawToPixels(ok.data(), small->Width(), small->Height()));
    EXPECT_EQ(small->Width(), 1001);
}

// ---- Encoding ----

TEST_F(JpegTest, EncodesBaselineJfif101With420Sampling)
{
    const int w = 203, h = 117;  // odd sizes: partial MCUs at both edges
    const std::vector<uint8_t> rgb = PhotoLike(w, h);
    const std::vector<uint32_t> px = ToBgra(rgb);
    const std::vector<uint8_t> jpg = TJPEGImage::EncodePixels(px.data(), w, h, 90);
    const auto segs = SplitJpeg(jpg);
    ASSERT_GE(jpg.size(), 4u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    ASSERT_FALSE(segs.empty());
    // JFIF APP0 first, version 1.01.
    ASSERT_EQ(segs[0].Code, 0xE0);
    const uint8_t* app0 = &jpg[segs[0].Offset];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(app0 + 4), 5), std::string("JFIF\0", 5));
    EXPECT_EQ(app0[9], 1);
    EXPECT_EQ(app0[10], 1);
    const TSegment* sof = FindSegment(segs, 0xC0);
    ASSERT_NE(sof, nullptr) << "no baseline frame";
    EXPECT_FALSE(HasSegment(jpg, 0xC2));
    EXPECT_FALSE(HasSegment(jpg, 0xC1));
    const uint8_t* f = &jpg[sof->Offset];
    EXPECT_EQ((f[5] << 8) | f[6], h);
    EXPECT_EQ((f[7] << 8) | f[8], w);
    ASSERT_EQ(f[9], 3);
    EXPECT_EQ(f[11], 0x22);  // luma 2x2, chroma 1x1
    EXPECT_EQ(f[14], 0x11);
    EXPECT_EQ(f[17], 0x11);
    EXPECT_EQ(ScanCount(jpg), 1);

    // Another decoder reads it back close to the input.
    const std::string path = Files->Dir.File("encoded.jpg");
    WriteBytes(path, jpg);
    const TPnm back = Files->Djpeg(path, jsFullSize, jpBestQuality);
    ASSERT_EQ(back.Width, w);
    ASSERT_EQ(back.Height, h);
    EXPECT_LT(MeanDifference(back.Data, rgb), 6.0);

    // Progressive only when asked.
    const std::vector<uint8_t> prog = TJPEGImage::EncodePixels(px.data(), w, h, 90, true);
    EXPECT_TRUE(HasSegment(prog, 0xC2));
    EXPECT_FALSE(HasSegment(prog, 0xC0));
    EXPECT_GT(ScanCount(prog), 1);
}

TEST_F(JpegTest, EncoderMatchesCjpegWithTheSameSettings)
{
    // cjpeg with the floating-point DCT and baseline tables writes the same JFIF 1.01, 4:2:0,
    // standard-Huffman stream.
    const std::vector<uint32_t> px = ToBgra(Files->GradientRgb);
    for (int q : {90, 50}) {
        const std::string out = Files->Dir.File("cjpeg.jpg");
        ASSERT_EQ(RunTool({"cjpeg", "-dct", "float", "-baseline", "-quality", std::to_string(q), "-outfile", out,
                           Files->Dir.File("gradient.ppm")}),
                  0);
        EXPECT_EQ(TJPEGImage::EncodePixels(px.data(), 640, 480, q), ReadBytes(out)) << "quality " << q;
    }
}

// The quantisation tables of a file, in file order.
std::vector<int> QuantValues(const std::vector<uint8_t>& D)
{
    std::vector<int> v;
    for (const auto& s : SplitJpeg(D))
        if (s.Code == 0xDB)
            for (size_t p = s.Offset + 4; p + 65 <= s.Offset + s.Length; p += 65) {
                EXPECT_EQ(D[p] >> 4, 0) << "8-bit table";
                v.insert(v.end(), D.begin() + static_cast<std::ptrdiff_t>(p + 1), D.begin() + static_cast<std::ptrdiff_t>(p + 65));
            }
    return v;
}

TEST_F(JpegTest, QualityIsClampedAndTablesStayBaseline)
{
    const std::vector<uint32_t> px = ToBgra(PhotoLike(64, 48));
    auto enc = [&](int q) { return TJPEGImage::EncodePixels(px.data(), 64, 48, q); };
    struct Case {
        int Given, Means;
    };
    for (const Case c : {Case{0, 1}, Case{-7, 1}, Case{101, 100}, Case{1000, 100}})
        EXPECT_EQ(enc(c.Given), enc(c.Means)) << c.Given;
    const std::vector<int> best = QuantValues(enc(100));
    ASSERT_EQ(best.size(), 128u);
    EXPECT_EQ(*std::max_element(best.begin(), best.end()), 1);
    // Forced baseline: the coarsest tables stop at 255 instead of growing past 8 bits.
    const std::vector<int> worst = QuantValues(enc(1));
    EXPECT_EQ(*std::max_element(worst.begin(), worst.end()), 255);
    EXPECT_NE(enc(50), enc(51));
}

TEST_F(JpegTest, EmptyPictureEncodesToNothing)
{
    uint32_t one = 0xFF123456;
    EXPECT_TRUE(TJPEGImage::EncodePixels(nullptr, 0, 0, 90).empty());
    EXPECT_TRUE(TJPEGImage::EncodePixels(&one, 0, 5, 90).empty());
    EXPECT_TRUE(TJPEGImage::EncodePixels(&one, 5, 0, 90).empty());
    TBitmap empty;
    TJPEGImage j;
    j.Assign(&empty);
    TMemoryStream s;
    j.SaveToStream(s);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_TRUE(j.Data().empty());
    EXPECT_TRUE(j.Empty());
}

TEST_F(JpegTest, EncoderErrorsRaiseJpegError)
{
    // Wider than any JPEG frame can be: libjpeg's error comes back as an exception, not an exit.
    const std::vector<uint32_t> row(70000, 0xFF808080u);
    try {
        TJPEGImage::EncodePixels(row.data(), 70000, 1, 90);
        ADD_FAILURE() << "no exception";
    } catch (const EJpegError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u);
    }
    // The encoder still works afterwards.
    EXPECT_FALSE(TJPEGImage::EncodePixels(row.data(), 100, 1, 90).empty());
}

TEST_F(JpegTest, CompressesAssignedBitmapLikeEncodePixels)
{
    const int w = 150, h = 90;
    const std::vector<uint8_t> rgb = PhotoLike(w, h);
    const std::vector<uint32_t> px = ToBgra(rgb);
    for (TPixelFormat fmt : {pf24bit, pf32bit}) {
        TBitmap b;
        b.SetPixelFormat(fmt);
        b.SetSize(w, h);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = px[static_cast<size_t>(y) * w + x];
                if (fmt == pf24bit) {
                    row[x * 3] = p & 0xFF;
                    row[x * 3 + 1] = (p >> 8) & 0xFF;
                    row[x * 3 + 2] = (p >> 16) & 0xFF;
                } else {
                    std::memcpy(row + x * 4, &p, 4);
                }
            }
        }
        TJPEGImage j;
        j.Assign(&b);
        EXPECT_EQ(j.Width(), w);
        EXPECT_EQ(j.Height(), h);
        j.CompressionQuality = 75;
        j.ProgressiveEncoding = false;
        j.Compress();
        TMemoryStream s;
        j.SaveToStream(s);
        EXPECT_EQ(s.Bytes(), TJPEGImage::EncodePixels(px.data(), w, h, 75)) << "pixel format " << fmt;
        EXPECT_EQ(j.Data(), s.Bytes());
        // The compressed graphic reads as a picture of the same size.
        auto back = Load(s.Bytes());
        EXPECT_EQ(back->Width(), w);
        EXPECT_EQ(back->Height(), h);
    }
}

TEST_F(JpegTest, AssignCopiesDataAndSettings)
{
    TJPEGImage a;
    a.LoadFromFile(Files->Odd);
    a.SetScale(jsQuarter);
    a.SetPerformance(jpBestSpeed);
    a.CompressionQuality = 33;
    a.ProgressiveEncoding = true;
    TJPEGImage b;
    b.Assign(&a);
    EXPECT_EQ(b.Data(), a.Data());
    EXPECT_EQ(b.Scale(), jsQuarter);
    EXPECT_EQ(b.Performance(), jpBestSpeed);
    EXPECT_EQ(b.CompressionQuality, 33);
    EXPECT_TRUE(b.ProgressiveEncoding);
    EXPECT_EQ(b.Width(), 251);
    EXPECT_EQ(DecodePixels(b), DecodePixels(a));
    // Re-compressing the copy uses its settings.
    b.SetScale(jsFullSize);
    b.Compress();
    EXPECT_TRUE(HasSegment(b.Data(), 0xC2));
    EXPECT_EQ(b.Width(), 1001);

    // A JPEG graphic that holds only pixels hands them over.
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(8, 8);
    TJPEGImage c;
    c.Assign(&src);
    TJPEGImage d;
    d.Assign(&c);
    EXPECT_EQ(d.Width(), 8);
    d.JPEGNeeded();
    EXPECT_FALSE(d.Data().empty());

    TFont font;
    EXPECT_THROW(a.Assign(&font), EConvertError);
}

// ---- Threads ----

// Two graphics decode on two threads at once, one of them failing over and over: every error stays
// with its own object.
TEST_F(JpegTest, TwoGraphicsOnTwoThreads)
{
    const std::vector<uint8_t> good = ReadBytes(Files->Odd);
    const std::vector<uint8_t> hostile = WithScanCount(ReadBytes(Files->Progressive), TJPEGImage::MaxScans + 1);
    auto reference = Load(good);
    reference->SetScale(jsHalf);
    const std::vector<uint32_t> want = DecodePixels(*reference);
    std::atomic<int> wrongPixels{0}, missedErrors{0}, unexpected{0};
    std::thread decoder([&] {
        try {
            for (int i = 0; i < 25; ++i) {
                auto j = Load(good);
                j->SetScale(jsHalf);
                std::vector<uint32_t> px(want.size());
                j->DrawToPixels(px.data(), j->Width(), j->Height());
                wrongPixels += px != want;
            }
        } catch (...) {
            ++unexpected;
        }
    });
    std::thread failer([&] {
        for (int i = 0; i < 25; ++i) {
            try {
                auto j = Load(hostile);
                j->SetScale(jsEighth);
                std::vector<uint32_t> px(static_cast<size_t>(j->Width()) * j->Height());
                j->DrawToPixels(px.data(), j->Width(), j->Height());
                ++missedErrors;
            } catch (const EJpegError&) {
            } catch (...) {
                ++unexpected;
            }
        }
    });
    decoder.join();
    failer.join();
    EXPECT_EQ(wrongPixels, 0);
    EXPECT_EQ(missedErrors, 0);
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
