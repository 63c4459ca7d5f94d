// The picture container and the process-wide picture-format registry.
#include <algorithm>

#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"

namespace {

// One registered format; its factory makes an empty graphic of that kind, which
// TPicture::LoadFromFile then fills from the file.
struct TFileFormat {
    std::string Extension;  // without the dot, as registered
    std::string Description;
    TGraphicFactory Factory;
};

// Filled at start-up before any thread runs, read-only afterwards.
std::vector<TFileFormat>& Registry()
{
    // As a function-local static the vector is built on its first use, so it exists for any
    // registration, even one made from another static initializer.
    static std::vector<TFileFormat> formats;
    return formats;
}

std::vector<TFileFormat>::iterator FindFormat(const std::string& Extension)
{
    auto& r = Registry();
    return std::find_if(r.begin(), r.end(), [&](const TFileFormat& f) { return SameText(f.Extension, Extension); });
}

// Strips one leading dot only: ".jpg" and "jpg" both give "jpg", "..jpg" gives ".jpg", and an
// empty string stays empty.
std::string WithoutDot(const std::string& Ext) { return !Ext.empty() && Ext[0] == '.' ? Ext.substr(1) : Ext; }

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// Any other held graphic, such as a loaded JPEG, is discarded here and replaced by an empty
// bitmap.
TBitmap* TPicture::Bitmap()
{
    if (auto* b = dynamic_cast<TBitmap*>(FGraphic.get()))
        return b;
    FGraphic = std::make_unique<TBitmap>();
    return static_cast<TBitmap*>(FGraphic.get());
}

// The old graphic is replaced only after the new one has loaded, so a load that throws leaves the
// picture as it was.
void TPicture::LoadFromFile(const std::string& FileName)
{
    const std::string ext = WithoutDot(ExtractFileExt(FileName));
    std::unique_ptr<TGraphic> graphic = CreateGraphicFor(ext);
    if (!graphic)
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext.c_str()));
    graphic->LoadFromFile(FileName);
    FGraphic = std::move(graphic);
}

// An empty picture writes no file at all.
void TPicture::SaveToFile(const std::string& FileName)
{
    if (FGraphic)
        FGraphic->SaveToFile(FileName);
}

// Registering a known extension again replaces its description and factory in place, so it keeps
// its position in RegisteredExtensions.
void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicFactory Factory)
{
    const std::string ext = WithoutDot(Extension);
    auto it = FindFormat(ext);
    if (it != Registry().end())
        *it = {ext, Description, std::move(Factory)};
    else
        Registry().push_back({ext, Description, std::move(Factory)});
}

void TPicture::UnregisterFileFormat(const std::string& Extension)
{
    auto it = FindFormat(WithoutDot(Extension));
    if (it != Registry().end())
        Registry().erase(it);
}

bool TPicture::IsRegistered(const std::string& Extension)
{
    return FindFormat(WithoutDot(Extension)) != Registry().end();
}

std::string TPicture::FormatDescription(const std::string& Extension)
{
    auto it = FindFormat(WithoutDot(Extension));
    return it == Registry().end() ? std::string() : it->Description;
}

std::unique_ptr<TGraphic> TPicture::CreateGraphicFor(const std::string& Extension)
{
    auto it = FindFormat(WithoutDot(Extension));
    return it == Registry().end() ? nullptr : it->Factory();
}

std::vector<std::string> TPicture::RegisteredExtensions()
{
    std::vector<std::string> out;
    for (const auto& f : Registry())
        out.push_back(f.Extension);
    return out;
}

void RegisterPlatformPictureFormats()
{
    // "jpg" and "jpeg" are two entries with the same factory, so each is found and listed on its
    // own.
    TPicture::RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
    TPicture::RegisterFileFormat("ico", "Icons", [] { return std::make_unique<TIcon>(); });
    TPicture::RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    TPicture::RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}
