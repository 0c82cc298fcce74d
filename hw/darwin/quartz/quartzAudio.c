/*
 * The synthesized bell: a sine tone on the default audio output, with 5 ms fades at both ends
 * (a triangle for bells shorter than two fades), and a short fade-out of a tone that a new bell
 * interrupts, so that no bell clicks.
 *
 * The tone record is shared by the X server thread (which starts tones) and the audio device's
 * thread (which renders them); every access holds its mutex, and the device is started and
 * stopped with the mutex held.
 */
#include <dix-config.h>

#include <math.h>
#include <pthread.h>
#include <string.h>

#include <X11/X.h>
#include "os.h"
#include "misc.h"

#include "quartz.h"
#include "audio/AudioDevice.h"

typedef struct {
    double frequency;
    double amplitude;
    uint32_t curFrame;
    uint32_t remainingFrames;
    uint32_t totalFrames;
    uint32_t bytesPerFrame;
    double sampleRate;
    uint32_t fadeLength;
    Bool playing;
    pthread_mutex_t lock;

    /* The tone a new bell interrupted, faded out at the start of the next buffer. */
    double prevFrequency;
    double prevAmplitude;
    uint32_t prevFrame;
} QuartzAudioRec;

static QuartzAudioRec data = { .lock = PTHREAD_MUTEX_INITIALIZER };

TQAudioDeviceID quartzAudioDevice = 0;
TQAudioIOProcID quartzIOProcID = 0;

static void
writeFrame(float *buffer, uint32_t frame, uint32_t channels, float sample)
{
    uint32_t c;

    for (c = 0; c < channels; c++)
        buffer[frame * channels + c] = sample;
}

/* Renders the tones into every buffer (the audio device's thread). */
int
QuartzAudioIOProc(TQAudioDeviceID device, TQAudioBufferList *output, void *clientData)
{
    QuartzAudioRec *rec = clientData;
    Bool wasPlaying;
    uint32_t b;

    pthread_mutex_lock(&rec->lock);
    wasPlaying = rec->playing;

    for (b = 0; b < output->numberBuffers; b++) {
        TQAudioBuffer *buffer = &output->buffers[b];
        float *samples = buffer->data;
        uint32_t channels = buffer->numberChannels ? buffer->numberChannels : 1;
        uint32_t frames, frame = 0, n, k, total, fadeEnd;

        if (!rec->playing || !rec->bytesPerFrame) {
            memset(buffer->data, 0, buffer->dataByteSize);
            continue;
        }
        frames = buffer->dataByteSize / rec->bytesPerFrame;

        if (rec->prevFrame != 0) {
            uint32_t fade = rec->fadeLength < frames ? rec->fadeLength : frames;
            float step = (float) (2.0 * M_PI * rec->prevFrequency / rec->sampleRate);

            for (k = 0; k < fade; k++) {
                float envelope = k == 0 ? 1.0f
                    : (float) (rec->fadeLength - k) / (float) rec->fadeLength;
                float phase = (float) (rec->prevFrame + k) * step;

                writeFrame(samples, k, channels,
                           (float) rec->prevAmplitude * envelope * sinf(phase));
            }
            rec->prevFrame = 0;
            frame = fade;
        }

        n = rec->remainingFrames < frames - frame ? rec->remainingFrames : frames - frame;
        total = rec->totalFrames;
        fadeEnd = rec->fadeLength < total / 2 ? rec->fadeLength : total / 2;
        {
            float step = (float) (2.0 * M_PI * rec->frequency / rec->sampleRate);

            for (k = 0; k < n; k++) {
                uint32_t p = rec->curFrame + k;
                float envelope;

                if (fadeEnd == 0)
                    envelope = 0.0f;
                else if (p < fadeEnd)
                    envelope = (float) p / (float) fadeEnd;
                else if (p > total - fadeEnd)
                    envelope = (float) (total - p) / (float) fadeEnd;
                else
                    envelope = 1.0f;
                writeFrame(samples, frame + k, channels,
                           (float) rec->amplitude * envelope * sinf((float) p * step));
            }
        }
        for (k = frame + n; k < frames; k++)
            writeFrame(samples, k, channels, 0.0f);

        rec->curFrame += n;
        rec->remainingFrames -= n;
        if (rec->remainingFrames == 0) {
            rec->playing = FALSE;
            rec->curFrame = 0;
        }
    }

    if (wasPlaying && !rec->playing)
        TQAudioDeviceStop(device, quartzIOProcID);
    pthread_mutex_unlock(&rec->lock);
    return 0;
}

void
QuartzAudioInit(void)
{
    TQAudioStreamDescription format;
    TQAudioDeviceID device = 0;
    TQAudioIOProcID procID = 0;
    int status;

    status = TQAudioGetDefaultOutputDevice(&device);
    if (status != TQAudioNoError) {
        ErrorF("QuartzAudioInit: AudioObjectGetPropertyData returned %d\n", status);
        return;
    }
    if (device == 0) {
        ErrorF("QuartzAudioInit: No audio output devices available.\n");
        return;
    }
    status = TQAudioDeviceGetStreamFormat(device, &format);
    if (status != TQAudioNoError) {
        ErrorF("QuartzAudioInit: GetProperty(stream format) returned %d\n", status);
        return;
    }

    pthread_mutex_lock(&data.lock);
    data.frequency = 0;
    data.amplitude = 0;
    data.curFrame = 0;
    data.remainingFrames = 0;
    data.totalFrames = 0;
    data.bytesPerFrame = format.bytesPerFrame;
    data.sampleRate = format.sampleRate;
    data.fadeLength = (uint32_t) (data.sampleRate / 200);
    data.playing = FALSE;
    data.prevFrequency = 0;
    data.prevAmplitude = 0;
    data.prevFrame = 0;
    pthread_mutex_unlock(&data.lock);

    status = TQAudioDeviceAddIOProc(device, QuartzAudioIOProc, &data, &procID);
    if (status != TQAudioNoError || procID == 0) {
        ErrorF("QuartzAudioInit: AddIOProc returned %d\n", status);
        return;
    }
    quartzIOProcID = procID;
    quartzAudioDevice = device;
}

int
QuartzAudioAvailable(void)
{
    return quartzAudioDevice != 0;
}

void
QuartzAudioBell(double frequency, double amplitude, unsigned int durationMs)
{
    pthread_mutex_lock(&data.lock);
    data.prevFrequency = data.frequency;
    data.prevAmplitude = data.amplitude;
    data.prevFrame = data.curFrame;

    data.frequency = frequency;
    data.amplitude = amplitude;
    data.curFrame = 0;
    data.totalFrames = data.remainingFrames =
        (uint32_t) (durationMs * data.sampleRate / 1000.0);

    if (!data.playing) {
        int status = TQAudioDeviceStart(quartzAudioDevice, quartzIOProcID);

        if (status != TQAudioNoError)
            ErrorF("QuartzAudioBell: AudioDeviceStart returned %d\n", status);
        else
            data.playing = TRUE;
    }
    pthread_mutex_unlock(&data.lock);
}
