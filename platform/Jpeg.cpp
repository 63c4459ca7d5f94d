// Placeholder until the libjpeg binding lands.
#include "Jpeg.h"

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;
void TJPEGImage::Assign(TPersistent* Source) { TGraphic::Assign(Source); }
int TJPEGImage::Width() const { return 0; }
int TJPEGImage::Height() const { return 0; }
bool TJPEGImage::Empty() const { return true; }
void TJPEGImage::SetPerformance(TJPEGPerformance Value) { FPerformance = Value; }
void TJPEGImage::SetScale(TJPEGScale Value) { FScale = Value; }
void TJPEGImage::SetData(std::vector<uint8_t> Data) { FData = std::move(Data); }
void TJPEGImage::DIBNeeded() {}
TBitmap& TJPEGImage::Bitmap() { if (!FBitmap) FBitmap = std::make_unique<TBitmap>(); return *FBitmap; }
void TJPEGImage::JPEGNeeded() {}
void TJPEGImage::Compress() {}
void TJPEGImage::Draw(TCanvas&, const TRect&) {}
bool TJPEGImage::DrawToPixels(uint32_t*, int, int) { return false; }
void TJPEGImage::LoadFromStream(TStream&) {}
void TJPEGImage::SaveToStream(TStream&) {}
std::vector<uint8_t> TJPEGImage::EncodePixels(const uint32_t*, int, int, int, bool) { return {}; }
void TJPEGImage::ReadHeader() const {}
