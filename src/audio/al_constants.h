// The mixer's numeric constants (the OpenAL values) and the two look-ups of a
// sample format: its channel count and its bytes per sample. A format the
// look-ups do not know gives 0 for both.
#pragma once

#include <cstdint>

constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_FALSE = 0;
constexpr int32_t AL_TRUE = 1;

// Errors.
constexpr uint32_t AL_NO_ERROR = 0;
constexpr uint32_t AL_INVALID_NAME = 0xA001;
constexpr uint32_t AL_INVALID_ENUM = 0xA002;
constexpr uint32_t AL_INVALID_VALUE = 0xA003;

// Source states.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;

// Source parameters.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_UNDETERMINED = 0x1030;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
// The mixer's own: no panning, the same gain on every output, pitch ratio 1.
constexpr int32_t AL_DIRECT_MIX = 0xE000;

// Buffer parameters.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;

// Distance models.
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_FADED = 0xD007;
constexpr int32_t AL_EXPONENT_DISTANCE_FADED = 0xD008;

// Device queries.
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;

// Sample formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;

int32_t Al_FormatChannels(int32_t format);
int32_t Al_FormatBytesPerSample(int32_t format);
// One of the eight formats a buffer accepts (mono and stereo, 8/16-bit, float, double).
bool Al_IsBufferFormat(int32_t format);
