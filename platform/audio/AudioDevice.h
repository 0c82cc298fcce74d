/*
 * Audio output devices for synthesized sounds: a default output device, its stream format, and
 * a render procedure that the device calls on a thread of its own while it is started.
 *
 * The default device is the sound server's (PulseAudio, or PipeWire through its PulseAudio
 * interface); without one there is no device (id 0). TQ_AUDIO_DEVICE in the environment chooses
 * another: "none" (no device), or "record:<file>", a device that appends every rendered buffer
 * to <file> as 32-bit float samples without playing them (as fast as the procedure renders).
 *
 * A started device always calls the render procedure until it is stopped, also when its output
 * cannot be opened (a sound server that went away): the sound is then dropped.
 *
 * Plain C, safe from any thread. Start and stop never wait for the device's thread, so they may
 * be called with a lock held that the render procedure also takes, and from inside the render
 * procedure itself.
 */
#ifndef TQ_AUDIODEVICE_H
#define TQ_AUDIODEVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TQAudioDeviceID;       /* 0: no device */
typedef uint32_t TQAudioIOProcID;       /* 0: none */

/* Linear PCM, 32-bit float, interleaved: the only format the devices offer. */
#define TQAudioFormatLinearPCM 0x6c70636d   /* 'lpcm' */
#define TQAudioFormatFlagIsFloat 1u

/* The 40-byte stream description. */
typedef struct TQAudioStreamDescription {
    double sampleRate;
    uint32_t formatID;
    uint32_t formatFlags;
    uint32_t bytesPerPacket;
    uint32_t framesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t channelsPerFrame;
    uint32_t bitsPerChannel;
    uint32_t reserved;
} TQAudioStreamDescription;

typedef struct TQAudioBuffer {
    uint32_t numberChannels;
    uint32_t dataByteSize;
    void *data;
} TQAudioBuffer;

typedef struct TQAudioBufferList {
    uint32_t numberBuffers;
    TQAudioBuffer buffers[1];
} TQAudioBufferList;

/* Fills every output buffer; its result is ignored. */
typedef int (*TQAudioIOProc) (TQAudioDeviceID device, TQAudioBufferList *output, void *clientData);

/* Error codes (0 is success). */
enum {
    TQAudioNoError = 0,
    TQAudioErrorBadDevice = -1,
    TQAudioErrorNoMemory = -2,
    TQAudioErrorBadProc = -3,
    TQAudioErrorOutput = -4
};

/* The default output device; *device is 0 when there is none (still success). */
int TQAudioGetDefaultOutputDevice(TQAudioDeviceID *device);

int TQAudioDeviceGetStreamFormat(TQAudioDeviceID device, TQAudioStreamDescription *format);

/* Registers the device's render procedure (one per device). */
int TQAudioDeviceAddIOProc(TQAudioDeviceID device, TQAudioIOProc proc, void *clientData,
                           TQAudioIOProcID *procID);

/* Starts or stops calling the render procedure. */
int TQAudioDeviceStart(TQAudioDeviceID device, TQAudioIOProcID procID);
int TQAudioDeviceStop(TQAudioDeviceID device, TQAudioIOProcID procID);

#ifdef __cplusplus
}
#endif

#endif
