#pragma once
// The lens database of the conversion tests: code 000110 a 50 mm lens with a
// serial number, code 010011 a 35 mm lens without one.
namespace testlensdb {

inline const char* const kText =
    "[000110]\nMaker=Leica Camera AG\nModel=Summicron-M 1:2/50\nSerialNo=3456789\nFocalLength=50\n"
    "Aperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n"
    "[010011]\nMaker=Leica Camera AG\nModel=Summilux-M 1:1.4/35\nFocalLength=35\n"
    "Aperture=1.4\nAperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n";

}  // namespace testlensdb
