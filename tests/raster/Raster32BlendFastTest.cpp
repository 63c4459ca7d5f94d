// The vector blend lines against the integer forms they must equal bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Raster32BlendFast.h"

TEST(BlendLineFast, EqualsTheIntegerFormsForEveryAlphaAndMasterAlpha)
{
    std::mt19937 rng(21);
    // Every source alpha appears in every line; lengths leave tails of 0 to 3 pixels.
    for (int count : {0, 1, 3, 4, 7, 256, 259}) {
        for (uint32_t master = 0; master <= 300; ++master) {
            std::vector<TColor32> src(static_cast<size_t>(count)), dst(src.size());
            for (int i = 0; i < count; ++i) {
                const uint32_t alpha = (static_cast<uint32_t>(i) + master) & 0xFF;
                src[static_cast<size_t>(i)] = (alpha << 24) | (rng() & 0xFFFFFF);
                dst[static_cast<size_t>(i)] = static_cast<TColor32>(rng());
            }
            std::vector<TColor32> plain = dst, fast = dst;
            if (master == 255 || master == 0) {
                BlendLine(src.data(), plain.data(), count);
                BlendLineFast(src.data(), fast.data(), count);
                ASSERT_EQ(plain, fast) << "count " << count;
                plain = fast = dst;
            }
            BlendLineEx(src.data(), plain.data(), count, master);
            BlendLineExFast(src.data(), fast.data(), count, master);
            ASSERT_EQ(plain, fast) << "count " << count << " master " << master;
        }
    }
}
