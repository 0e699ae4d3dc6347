/*
 * Named 16-bit constants, the same width as the tag in tiff::RawEntry and the key of
 * tiff::TiffDirectory, so a name passes straight to find, has or a typed setter. A number carries
 * neither type nor count, so the caller must pick the setter or getter that fits the entry. The
 * values are fixed by the file formats: changing one makes lookups miss the entry and writes store
 * it under another number.
 */
#pragma once
// Tag numbers of the entries the program reads, writes or changes (TIFF 6.0,
// TIFF/EP, EXIF 2.2 and DNG), and of the Leica MakerNote entries it reads.
#include <cstdint>

namespace tag {
constexpr uint16_t NewSubFileType = 254;
constexpr uint16_t ImageWidth = 256;
constexpr uint16_t ImageLength = 257;
constexpr uint16_t BitsPerSample = 258;
constexpr uint16_t Compression = 259;
constexpr uint16_t PhotometricInterpretation = 262;
constexpr uint16_t Make = 271;
constexpr uint16_t Model = 272;
// Positions in the file, paired one to one with StripByteCounts; they must be set anew whenever
// the strips move. TIFF allows SHORT or LONG here, which unsignedValues accepts and longs alone
// does not.
constexpr uint16_t StripOffsets = 273;
constexpr uint16_t Orientation = 274;
constexpr uint16_t SamplesPerPixel = 277;
constexpr uint16_t RowsPerStrip = 278;
constexpr uint16_t StripByteCounts = 279;
constexpr uint16_t XResolution = 282;
constexpr uint16_t YResolution = 283;
constexpr uint16_t PlanarConfiguration = 284;
constexpr uint16_t ResolutionUnit = 296;
constexpr uint16_t Software = 305;
constexpr uint16_t DateTime = 306;
constexpr uint16_t Artist = 315;
constexpr uint16_t HostComputer = 316;
constexpr uint16_t TileWidth = 322;
constexpr uint16_t TileLength = 323;
constexpr uint16_t TileOffsets = 324;
constexpr uint16_t TileByteCounts = 325;
// Holds file positions of child directories, so bytes copied unchanged point to the wrong place
// once the layout differs.
constexpr uint16_t SubIFDs = 330;
constexpr uint16_t YCbCrSubSampling = 530;
constexpr uint16_t YCbCrPositioning = 531;
constexpr uint16_t ReferenceBlackWhite = 532;
constexpr uint16_t CFARepeatPatternDim = 33421;
// The TIFF/EP number; EXIF has its own CFAPattern under 41730, which this constant does not find.
constexpr uint16_t CFAPattern = 33422;
constexpr uint16_t Copyright = 33432;
constexpr uint16_t ExposureTime = 33434;
constexpr uint16_t FNumber = 33437;
constexpr uint16_t ExifIFD = 34665;
constexpr uint16_t ExposureProgram = 34850;
constexpr uint16_t ISOSpeedRatings = 34855;
constexpr uint16_t SelfTimerMode = 34859;
constexpr uint16_t ExifVersion = 36864;
constexpr uint16_t DateTimeOriginal = 36867;
constexpr uint16_t DateTimeDigitized = 36868;
// A signed APEX value, not seconds: 7 stands for 1/128 s, as the time is 2 to the power of minus
// the value.
constexpr uint16_t ShutterSpeedValue = 37377;
constexpr uint16_t ExposureBiasValue = 37380;
constexpr uint16_t MaxApertureValue = 37381;
constexpr uint16_t MeteringMode = 37383;
constexpr uint16_t LightSource = 37384;
constexpr uint16_t Flash = 37385;
constexpr uint16_t FocalLength = 37386;
constexpr uint16_t FocalPlaneXResolution = 37390;
constexpr uint16_t FocalPlaneYResolution = 37391;
constexpr uint16_t FocalPlaneResolutionUnit = 37392;
constexpr uint16_t TIFFEPStandardID = 37398;
constexpr uint16_t MakerNote = 37500;
constexpr uint16_t SubSecTimeOriginal = 37521;
constexpr uint16_t FileSource = 41728;
constexpr uint16_t SceneType = 41729;
// The EXIF mode, 0 for auto and 1 for manual; it holds no colour multipliers.
constexpr uint16_t WhiteBalance = 41987;
constexpr uint16_t DigitalZoomRatio = 41988;
constexpr uint16_t FocalLengthIn35mmFilm = 41989;
constexpr uint16_t SceneCaptureType = 41990;
constexpr uint16_t ImageUniqueID = 42016;
constexpr uint16_t LensSpecification = 42034;
constexpr uint16_t LensMake = 42035;
constexpr uint16_t LensModel = 42036;
constexpr uint16_t LensSerialNumber = 42037;
constexpr uint16_t DNGVersion = 50706;
constexpr uint16_t DNGBackwardVersion = 50707;
constexpr uint16_t UniqueCameraModel = 50708;
// Maps stored samples to linear ones; BlackLevel and WhiteLevel apply to the values after this
// lookup.
constexpr uint16_t LinearizationTable = 50712;
constexpr uint16_t BlackLevelRepeatDim = 50713;
constexpr uint16_t BlackLevel = 50714;
constexpr uint16_t WhiteLevel = 50717;
constexpr uint16_t DefaultCropOrigin = 50719;
constexpr uint16_t DefaultCropSize = 50720;
constexpr uint16_t ColorMatrix1 = 50721;
constexpr uint16_t ColorMatrix2 = 50722;
constexpr uint16_t CameraCalibration1 = 50723;
constexpr uint16_t CameraCalibration2 = 50724;
constexpr uint16_t AsShotNeutral = 50728;
constexpr uint16_t BaselineNoise = 50731;
constexpr uint16_t BaselineSharpness = 50732;
constexpr uint16_t BayerGreenSplit = 50733;
constexpr uint16_t CameraSerialNumber = 50735;
constexpr uint16_t LensInfo = 50736;
constexpr uint16_t AntiAliasStrength = 50738;
constexpr uint16_t MakerNoteSafety = 50741;
constexpr uint16_t CalibrationIlluminant1 = 50778;
constexpr uint16_t CalibrationIlluminant2 = 50779;
constexpr uint16_t RawDataUniqueID = 50781;
constexpr uint16_t PreviewApplicationName = 50966;
constexpr uint16_t PreviewApplicationVersion = 50967;
constexpr uint16_t PreviewColorSpace = 50970;
constexpr uint16_t PreviewDateTime = 50971;
// DNG stores opcode lists big-endian whatever the file's byte order, so the little-endian decoders
// would misread its numbers.
constexpr uint16_t OpcodeList2 = 51009;
// An MD5 digest of the raw image data, so it no longer matches once a pixel changes.
constexpr uint16_t NewRawImageDigest = 51111;
}  // namespace tag

// The Leica MakerNote's own numbering, valid only inside the note.
namespace tag::leica {
constexpr uint16_t SerialNumber = 0x0303;
// Shift right by 2 and keep six bits to get the code: 25 is binary 11001, which gives code 6 with
// 1 left in the low two bits.
constexpr uint16_t LensType = 0x0310;               // the lens code in bits 7 to 2
constexpr uint16_t ExternalBrightnessValue = 0x0311;
constexpr uint16_t MeasuredLightValue = 0x0312;
constexpr uint16_t ApproximateFNumber = 0x0313;
constexpr uint16_t RedLevel = 0x0322;
constexpr uint16_t GreenLevel = 0x0323;
constexpr uint16_t BlueLevel = 0x0324;
}  // namespace tag::leica
