/*
 * Plays the speaker's clicks by handing waveOut one buffer of samples for each frame. open() sizes
 * the buffers and queues some silence, play_frame() renders into a free buffer and queues it, and
 * finish() or the destructor ends in close(). A buffer belongs to the device from queue() until
 * free_buffer() finds it done; `queued` records which side has it.
 */
#include "sound.h"

#include <algorithm>

namespace sparkshow::windows {

bool Sound::open(int fps, std::string& error) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = sample_rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = sample_rate * 2;
    const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        // A null device_ turns play_frame(), finish() and close() into no-ops, so the show can go
        // on without sound.
        device_ = nullptr;
        wchar_t text[MAXERRORLENGTH] = {};
        waveOutGetErrorTextW(result, text, MAXERRORLENGTH);
        char utf8[4 * MAXERRORLENGTH] = {};
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
        error = utf8[0] != '\0' ? utf8 : "no audio device";
        return false;
    }
    // The rate is passed times 1000, so 60 frames a second goes in as 60000.
    lengths_.emplace(sample_rate, static_cast<std::uint64_t>(fps) * 1000);
    for (Buffer& b : buffers_) b.samples.assign(lengths_->most(), 0);
    // Two frames of silence ahead, so that a frame a little late does not
    // leave the device without samples.
    for (int i = 0; i < 2; ++i) {
        Buffer* b = free_buffer();
        std::fill(b->samples.begin(), b->samples.end(), 0);
        queue(*b, lengths_->most());
    }
    return true;
}

// The device is opened without a callback, so finished buffers are noticed only here, by their
// done flag. A header must be unprepared before its buffer is filled again.
Sound::Buffer* Sound::free_buffer() {
    for (Buffer& b : buffers_) {
        if (b.queued && (b.header.dwFlags & WHDR_DONE) != 0) {
            waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
            b.queued = false;
        }
    }
    for (Buffer& b : buffers_) {
        if (!b.queued) return &b;
    }
    return nullptr;
}

// `n` may not exceed the samples the buffer holds, and these must not move while queued. When a
// call fails, `queued` stays false: the buffer is free again and its frame is silent.
void Sound::queue(Buffer& b, std::size_t n) {
    b.header = WAVEHDR{};
    b.header.lpData = reinterpret_cast<LPSTR>(b.samples.data());
    b.header.dwBufferLength = static_cast<DWORD>(n * sizeof(std::int16_t));
    if (waveOutPrepareHeader(device_, &b.header, sizeof b.header) != MMSYSERR_NOERROR) return;
    if (waveOutWrite(device_, &b.header, sizeof b.header) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
        return;
    }
    b.queued = true;
}

void Sound::play_frame(const EmulatedPc& pc) {
    if (device_ == nullptr) return;
    const std::size_t n = lengths_->next();
    Buffer* b = free_buffer();
    if (b == nullptr) {
        // Dropped: the clicks still follow the speaker, so the next ones sound.
        std::vector<std::int16_t> scratch(n);
        clicks_.render(pc.speaker_edges(), pc.frame_work(), scratch);
        return;
    }
    clicks_.render(pc.speaker_edges(), pc.frame_work(), std::span(b->samples.data(), n));
    queue(*b, n);
}

// Waits at most 100 times 10 ms, about a second, so a device that has stopped cannot hold up the
// exit.
void Sound::finish() {
    if (device_ == nullptr) return;
    // What is queued is a few frames long.
    for (int i = 0; i < 100; ++i) {
        bool playing = false;
        for (const Buffer& b : buffers_)
            playing = playing || (b.queued && (b.header.dwFlags & WHDR_DONE) == 0);
        if (!playing) break;
        Sleep(10);
    }
    close();
}

void Sound::close() {
    if (device_ == nullptr) return;
    // The reset hands back every pending buffer, without which neither unpreparing them nor
    // closing the device would succeed.
    waveOutReset(device_);
    for (Buffer& b : buffers_) {
        if (b.queued) waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
        b.queued = false;
    }
    waveOutClose(device_);
    device_ = nullptr;
}

}  // namespace sparkshow::windows
