#include "audio/AudioDevice.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#define SAMPLE_RATE 44100.0
#define CHANNELS 2
#define FRAMES_PER_BUFFER 512

typedef enum { KIND_NONE, KIND_PULSE, KIND_RECORD } DeviceKind;

/* The one output device of the process. */
static struct {
    pthread_once_t once;
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    DeviceKind kind;
    char recordPath[4096];
    TQAudioIOProc proc;
    void *clientData;
    int running;
    int threadStarted;
} device = {
    .once = PTHREAD_ONCE_INIT,
    .mutex = PTHREAD_MUTEX_INITIALIZER,
    .wake = PTHREAD_COND_INITIALIZER,
};

#define DEVICE_ID 1
#define PROC_ID 1

static const pa_sample_spec sampleSpec = {
    .format = PA_SAMPLE_FLOAT32LE,
    .rate = (uint32_t) SAMPLE_RATE,
    .channels = CHANNELS,
};

static pa_simple *
openPulse(void)
{
    int error = 0;

    return pa_simple_new(NULL, "Tamarack", PA_STREAM_PLAYBACK, NULL, "Bell", &sampleSpec, NULL,
                         NULL, &error);
}

static void
chooseDevice(void)
{
    const char *choice = getenv("TQ_AUDIO_DEVICE");

    if (choice && !strcmp(choice, "none")) {
        device.kind = KIND_NONE;
    }
    else if (choice && !strncmp(choice, "record:", 7) && choice[7]) {
        device.kind = KIND_RECORD;
        snprintf(device.recordPath, sizeof device.recordPath, "%s", choice + 7);
    }
    else {
        /* The sound server's default sink, when a sound server answers. */
        pa_simple *probe = openPulse();

        device.kind = probe ? KIND_PULSE : KIND_NONE;
        if (probe)
            pa_simple_free(probe);
    }
}

static int
validDevice(TQAudioDeviceID id)
{
    pthread_once(&device.once, chooseDevice);
    return id == DEVICE_ID && device.kind != KIND_NONE;
}

int
TQAudioGetDefaultOutputDevice(TQAudioDeviceID *id)
{
    pthread_once(&device.once, chooseDevice);
    *id = device.kind == KIND_NONE ? 0 : DEVICE_ID;
    return TQAudioNoError;
}

int
TQAudioDeviceGetStreamFormat(TQAudioDeviceID id, TQAudioStreamDescription *format)
{
    if (!validDevice(id))
        return TQAudioErrorBadDevice;
    memset(format, 0, sizeof *format);
    format->sampleRate = SAMPLE_RATE;
    format->formatID = TQAudioFormatLinearPCM;
    format->formatFlags = TQAudioFormatFlagIsFloat;
    format->framesPerPacket = 1;
    format->channelsPerFrame = CHANNELS;
    format->bitsPerChannel = 32;
    format->bytesPerFrame = CHANNELS * sizeof(float);
    format->bytesPerPacket = format->bytesPerFrame;
    return TQAudioNoError;
}

/* Writes one rendered buffer to the device's output. */
typedef struct {
    pa_simple *pulse;
    FILE *record;
} Output;

static int
openOutput(Output *out)
{
    memset(out, 0, sizeof *out);
    if (device.kind == KIND_PULSE) {
        out->pulse = openPulse();
        return out->pulse != NULL;
    }
    out->record = fopen(device.recordPath, "ab");
    return out->record != NULL;
}

static void
writeOutput(Output *out, const float *samples, size_t bytes)
{
    int error;

    if (out->pulse)
        pa_simple_write(out->pulse, samples, bytes, &error);
    else if (out->record)
        fwrite(samples, 1, bytes, out->record);
}

static void
closeOutput(Output *out)
{
    int error;

    if (out->pulse) {
        pa_simple_drain(out->pulse, &error);
        pa_simple_free(out->pulse);
    }
    if (out->record)
        fclose(out->record);
    memset(out, 0, sizeof *out);
}

static void *
deviceThread(void *unused)
{
    static float samples[FRAMES_PER_BUFFER * CHANNELS];
    TQAudioBufferList list;

    (void) unused;
    for (;;) {
        Output out;
        TQAudioIOProc proc;
        void *clientData;

        pthread_mutex_lock(&device.mutex);
        while (!device.running)
            pthread_cond_wait(&device.wake, &device.mutex);
        pthread_mutex_unlock(&device.mutex);

        if (!openOutput(&out)) {
            /* No output now (the sound server went away): the sound is rendered and dropped,
             * so that the procedure still ends it and stops the device, and the next start
             * tries the output again. */
            memset(&out, 0, sizeof out);
        }

        for (;;) {
            int running;

            pthread_mutex_lock(&device.mutex);
            running = device.running;
            proc = device.proc;
            clientData = device.clientData;
            pthread_mutex_unlock(&device.mutex);
            if (!running)
                break;

            /* The procedure runs without the device's lock: it may stop the device itself. */
            memset(samples, 0, sizeof samples);
            list.numberBuffers = 1;
            list.buffers[0].numberChannels = CHANNELS;
            list.buffers[0].dataByteSize = sizeof samples;
            list.buffers[0].data = samples;
            proc(DEVICE_ID, &list, clientData);
            writeOutput(&out, samples, sizeof samples);
        }
        closeOutput(&out);
    }
    return NULL;
}

int
TQAudioDeviceAddIOProc(TQAudioDeviceID id, TQAudioIOProc proc, void *clientData,
                       TQAudioIOProcID *procID)
{
    pthread_t thread;
    pthread_attr_t attr;
    int rc = TQAudioNoError;

    *procID = 0;
    if (!validDevice(id))
        return TQAudioErrorBadDevice;
    if (!proc)
        return TQAudioErrorBadProc;

    pthread_mutex_lock(&device.mutex);
    if (device.proc) {
        rc = TQAudioErrorBadProc;
    }
    else {
        device.proc = proc;
        device.clientData = clientData;
        if (!device.threadStarted) {
            sigset_t all, old;

            /* The device's thread takes no signals meant for the program's own threads. */
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &old);
            pthread_attr_init(&attr);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            if (pthread_create(&thread, &attr, deviceThread, NULL) == 0)
                device.threadStarted = 1;
            else
                rc = TQAudioErrorNoMemory;
            pthread_attr_destroy(&attr);
            pthread_sigmask(SIG_SETMASK, &old, NULL);
        }
        if (rc != TQAudioNoError)
            device.proc = NULL;
    }
    pthread_mutex_unlock(&device.mutex);
    if (rc == TQAudioNoError)
        *procID = PROC_ID;
    return rc;
}

int
TQAudioDeviceStart(TQAudioDeviceID id, TQAudioIOProcID procID)
{
    if (!validDevice(id))
        return TQAudioErrorBadDevice;
    pthread_mutex_lock(&device.mutex);
    if (procID != PROC_ID || !device.proc) {
        pthread_mutex_unlock(&device.mutex);
        return TQAudioErrorBadProc;
    }
    device.running = 1;
    pthread_cond_signal(&device.wake);
    pthread_mutex_unlock(&device.mutex);
    return TQAudioNoError;
}

int
TQAudioDeviceStop(TQAudioDeviceID id, TQAudioIOProcID procID)
{
    if (!validDevice(id))
        return TQAudioErrorBadDevice;
    pthread_mutex_lock(&device.mutex);
    device.running = 0;
    pthread_mutex_unlock(&device.mutex);
    return procID == PROC_ID ? TQAudioNoError : TQAudioErrorBadProc;
}
