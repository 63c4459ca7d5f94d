// The byte map: storage, assignment and the channel conversions from and to 32-bit bitmaps.
#include "Raster32ByteMaps.h"

// Bytes holds exactly Width x Height entries, one per pixel, in the bitmap's row order. SetSize
// has already turned negative sizes into 0.
void TByteMap::ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight)
{
    Bytes.resize(static_cast<size_t>(NewWidth) * static_cast<size_t>(NewHeight));
    Width = NewWidth;
    Height = NewHeight;
}

void TByteMap::ReadFrom(TBitmap32& Source, TConversionType Conversion)
{
    // The resize and the fill share one update bracket, so listeners get a single change after the
    // bytes are filled.
    ChangeInUpdate([&] {
        SetSize(Source.Width(), Source.Height());
        const TColor32* s = Source.Bits();
        // Both maps now have the same size, so n bytes match n source pixels index for index.
        if (!Empty() && s != nullptr) {
            uint8_t* d = Bytes.data();
            const size_t n = Bytes.size();
            switch (Conversion) {
            case ctRed:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(s[i] >> 16);
                break;
            case ctGreen:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(s[i] >> 8);
                break;
            case ctBlue:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(s[i]);
                break;
            case ctAlpha:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(s[i] >> 24);
                break;
            case ctUniformRGB:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>((RedComponent(s[i]) + GreenComponent(s[i]) + BlueComponent(s[i])) / 3);
                break;
            case ctWeightedRGB:
                for (size_t i = 0; i < n; ++i)
                    d[i] = static_cast<uint8_t>(Intensity(s[i]));
                break;
            }
        }
    });
}

void TByteMap::WriteTo(TBitmap32& Dest, TConversionType Conversion)
{
    // The bracket is opened by hand because it belongs to Dest, not to this map.
    Dest.BeginUpdate();
    try {
        Dest.SetSizeFilledWhole(Width(), Height());
        TColor32* d = Dest.Bits();
        if (!Empty() && d != nullptr) {
            const uint8_t* s = Bytes.data();
            const size_t n = Bytes.size();
            // A single channel replaces only that byte of the existing pixel.
            auto channel = [&](int Shift) {
                // The mask clears one byte and keeps the other three. For example, Shift 8 gives
                // keep = $FFFF00FF.
                const TColor32 keep = ~(TColor32{0xFF} << Shift);
                for (size_t i = 0; i < n; ++i)
                    d[i] = (d[i] & keep) | (TColor32{s[i]} << Shift);
            };
            switch (Conversion) {
            case ctRed:
                channel(16);
                break;
            case ctGreen:
                channel(8);
                break;
            case ctBlue:
                channel(0);
                break;
            case ctAlpha:
                channel(24);
                break;
            case ctUniformRGB:
            case ctWeightedRGB:
                for (size_t i = 0; i < n; ++i)
                    d[i] = Gray32(s[i], 255);
                break;
            }
        }
    } catch (...) {
        // A refused size leaves Dest empty; its update bracket is closed all the same.
        Dest.EndUpdate();
        Dest.Changed();
        throw;
    }
    Dest.EndUpdate();
    Dest.Changed();
}

void TByteMap::Assign(TPersistent* Source)
{
    ChangeInUpdate([&] {
        // A byte map copies its bytes as they are, a 32-bit bitmap is read as weighted intensity,
        // and any other source goes to the inherited Assign.
        if (auto* map = dynamic_cast<TByteMap*>(Source)) {
            SetSize(map->Width(), map->Height());
            Bytes = map->Bytes;
        } else if (auto* bitmap = dynamic_cast<TBitmap32*>(Source)) {
            ReadFrom(*bitmap, ctWeightedRGB);
        } else {
            TCustomMap::Assign(Source);
        }
    });
}

// A 32-bit bitmap receives the bytes as opaque gray pixels; other destinations use the inherited
// AssignTo.
void TByteMap::AssignTo(TPersistent* Dest)
{
    if (auto* bitmap = dynamic_cast<TBitmap32*>(Dest))
        WriteTo(*bitmap, ctUniformRGB);
    else
        TCustomMap::AssignTo(Dest);
}
