// WAV chunks are walked to "fmt " and "data"; the spectrum is a Welch
// average of Hann-windowed 2048-point FFTs over the whole sound, with its
// levels smoothed over 1/12 octave so one quiet bin does not end a band.
#include "sound_figures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

constexpr double pi = 3.14159265358979323846;

// The lowest address ends up least significant: bytes 44 AC 00 00 give 0xAC44, which is 44100. The
// caller must keep `at + bytes` within the buffer.
uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Works in place and needs a power of two as the size. The first loop puts the elements in
// bit-reversed order, with j as the reversed i (for n = 8, i = 1 gives j = 4); the second joins
// pairs of half-length transforms until one spans the whole array.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> x = 1;
            for (std::size_t k = 0; k < len / 2; ++k, x *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * x;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

std::optional<Sound> read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return std::nullopt;
    Sound s;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
        // A chunk that claims more than the file holds is cut to the bytes present, so the reads
        // below stay inside the buffer. The loop condition keeps the subtraction from wrapping.
        const std::size_t size = std::min<std::size_t>(le(b, at + 4, 4), b.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            if (le(b, at + 8, 2) != 1 || le(b, at + 22, 2) != 16)
                return std::nullopt;
            s.channels = static_cast<int>(le(b, at + 10, 2));
            s.rate = static_cast<int>(le(b, at + 12, 4));
        } else if (id == "data" && s.channels > 0) {
            // An odd last byte is left out. The cast brings back the sign: 0xFFFF becomes -1, and
            // -32768 becomes exactly -1.0.
            for (std::size_t i = 0; i + 1 < size; i += 2)
                s.samples.push_back(static_cast<int16_t>(le(b, at + 8 + i, 2)) / 32768.0);
            return s;
        }
        // Chunks are padded to an even length, which their size does not count: a size of 5 moves
        // on by 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

Loudness loudness(const Sound& s)
{
    Loudness l;
    double all = 0, left = 0, right = 0;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const double v = s.samples[i];
        l.peak = std::max(l.peak, std::fabs(v));
        all += v * v;
        (i % 2 ? right : left) += v * v;
    }
    // The floor keeps the logarithm finite for silence, and the divisor of at least 1 avoids
    // dividing by zero: an empty sound gives -300 dB.
    l.rms_db = 10 * std::log10(std::max(all, 1e-30) / std::max<std::size_t>(s.samples.size(), 1));
    if (s.channels == 2)
        l.balance_db = 10 * std::log10(std::max(left, 1e-30) / std::max(right, 1e-30));
    return l;
}

std::vector<double> mono(const Sound& s)
{
    std::vector<double> out;
    const std::size_t n = static_cast<std::size_t>(std::max(s.channels, 1));
    for (std::size_t i = 0; i + n <= s.samples.size(); i += n) {
        double sum = 0;
        for (std::size_t c = 0; c < n; ++c)
            sum += s.samples[i + c];
        out.push_back(sum / static_cast<double>(n));
    }
    return out;
}

double highest_frequency(const std::vector<double>& x, int rate, double range_db)
{
    constexpr std::size_t n = 2048;
    std::vector<double> power(n / 2, 0.0);
    // Windows overlap by half. A sound shorter than 2048 samples fills no window, so the power
    // stays zero and the result is 0.
    for (std::size_t at = 0; at + n <= x.size(); at += n / 2) {
        std::vector<std::complex<double>> frame(n);
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / n));
        fft(frame);
        for (std::size_t k = 0; k < n / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    const double bin = static_cast<double>(rate) / n;
    std::vector<double> smooth(n / 2, 0.0);
    for (std::size_t k = 1; k < n / 2; ++k) {
        // The band widens with frequency: k = 150 averages bins 145 to 155. The cap keeps the top
        // bins inside the array.
        const std::size_t lo = static_cast<std::size_t>(k / 1.03), hi = std::min(n / 2 - 1, static_cast<std::size_t>(k * 1.03) + 1);
        double sum = 0;
        for (std::size_t j = lo; j <= hi; ++j)
            sum += power[j];
        smooth[k] = sum / static_cast<double>(hi - lo + 1);
    }
    const double strongest = *std::max_element(smooth.begin(), smooth.end());
    if (strongest <= 0)
        return 0;
    // Searching down from the top makes the first bin in range the highest. These are powers, so
    // 60 dB means a millionth of the strongest.
    for (std::size_t k = n / 2 - 1; k > 0; --k)
        if (10 * std::log10(smooth[k] / strongest) > -range_db)
            return static_cast<double>(k) * bin;
    return 0;
}
