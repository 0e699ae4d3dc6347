#pragma once
// A row-major image of unsigned 16-bit samples that a correction changes in
// place. It does not own the samples; whoever made it keeps them alive.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImageView {
    uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Samples the buffer really holds; a view never reaches past them even
    // when width x height says more.
    size_t size = 0;

    // A view of all of samples as width x height.
    template <class Allocator>
    static ImageView of(std::vector<uint16_t, Allocator>& samples, int width, int height) {
        return ImageView{samples.data(), width, height, samples.size()};
    }
    // The number of complete rows the buffer holds, at most height.
    [[nodiscard]] int usableRows() const {
        if (width <= 0 || height <= 0 || pixels == nullptr) return 0;
        const size_t rows = size / static_cast<size_t>(width);
        return rows < static_cast<size_t>(height) ? static_cast<int>(rows) : height;
    }
    [[nodiscard]] uint16_t* row(int y) const {
        return pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};
