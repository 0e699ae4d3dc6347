#pragma once
// The dither of the dark field fix: values in [0, 1) from the standard
// library's pseudo-random generator.
class Dither {
public:
    // Seeds the generator from the processor time.
    Dither();
    // The next value in [0, 1).
    float next();
};
