// PNG pictures of windows through libpng.
#include "dialog_picture.h"
#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

bool writeWindowPicture(HWND window, const std::string& path) {
    UpdateWindow(window);
    HDC dc = GetDC(window);
    if (!dc) return false;
    int width = rasterWidth(dc), height = rasterHeight(dc);
    std::vector<png_byte> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = COLORREF(rasterPixel(dc, x, y));
            png_byte* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
        }
    ReleaseDC(window, dc);
    if (width <= 0 || height <= 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) png_write_row(png, &rgb[size_t(y) * size_t(width) * 3]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    return ok;
}

std::string testPicturePath() {
    const char* folder = std::getenv("VK_TEST_PICTURES");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "window";
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name + ".png";
}
