// The dancer: a human silhouette driven by a small skeleton whose joints follow smooth
// periodic curves, so consecutive frames differ by a few pixels and the strip reads as
// a dance whether it is played forwards or backwards.

#include "Art.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace art
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 2.0f * pi;

struct Vec
{
    float x, y;
    Vec operator+ (Vec o) const { return { x + o.x, y + o.y }; }
    Vec operator- (Vec o) const { return { x - o.x, y - o.y }; }
    Vec operator* (float k) const { return { x * k, y * k }; }
    operator juce::Point<float>() const { return { x, y }; }
};

float length (Vec v) { return std::hypot (v.x, v.y); }

/** Direction of a limb at an angle in degrees: 0 hangs down, 90 points outwards, 180 up. */
Vec limb (float degrees, float side)
{
    const float a = degrees * pi / 180.0f;
    return { side * std::sin (a), std::cos (a) };
}

float smoothstep (float e0, float e1, float x)
{
    const float t = juce::jlimit (0.0f, 1.0f, (x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

/** Arm pose: upper-arm angle and elbow bend for the dancer's left and right arm. */
struct ArmPose
{
    float leftUpper, leftBend, rightUpper, rightBend;
};

// Eight moves, one per two beats, blended into each other.
const std::array<ArmPose, 8> moves { {
    { 150.0f, 15.0f, 150.0f, 15.0f },   // both arms up in a V
    { 170.0f, 45.0f, 170.0f, 45.0f },   // clap overhead
    { 92.0f, 95.0f, 92.0f, 95.0f },     // arms out, forearms up
    { 98.0f, 0.0f, 98.0f, 0.0f },       // arms stretched to the sides
    { 35.0f, -105.0f, 165.0f, 0.0f },   // left hand on hip, right arm points up
    { 70.0f, 120.0f, 70.0f, 120.0f },   // fists pumped in front of the chest
    { 165.0f, 0.0f, 35.0f, -105.0f },   // mirrored point
    { 125.0f, 30.0f, 30.0f, 70.0f },    // one arm swings up, the other low
} };

ArmPose armsAt (float p)
{
    const float pos = p * float (moves.size());
    const int k = int (std::floor (pos)) % int (moves.size());
    const float u = smoothstep (0.1f, 1.0f, pos - std::floor (pos));
    const auto& a = moves[size_t (k)];
    const auto& b = moves[size_t ((k + 1) % int (moves.size()))];
    auto lerp = [u] (float x, float y) { return x + (y - x) * u; };
    return { lerp (a.leftUpper, b.leftUpper), lerp (a.leftBend, b.leftBend), lerp (a.rightUpper, b.rightUpper),
             lerp (a.rightBend, b.rightBend) };
}

/** Knee position for a leg from hip to foot with equal thigh and shin, bent outwards. */
Vec knee (Vec hip, Vec foot, float segment, float side)
{
    const Vec d = foot - hip;
    const float len = std::min (length (d), 2.0f * segment - 0.01f);
    const float h = std::sqrt (std::max (0.0f, segment * segment - len * len * 0.25f));
    const Vec mid = hip + d * 0.5f;
    const float dl = std::max (0.001f, length (d));
    const Vec n { -d.y / dl, d.x / dl }; // perpendicular
    // Pick the perpendicular that points away from the body's centre line.
    const float sign = (n.x * side) >= 0.0f ? 1.0f : -1.0f;
    return mid + n * (h * sign);
}

void drawFrame (Mask& m, float p)
{
    const float beat = p * 16.0f; // sixteen beats per loop of 176 frames (11 frames a beat)
    const float bounce = 0.5f - 0.5f * std::cos (twoPi * beat);          // 0 up, 1 down
    const float sway = std::sin (twoPi * p * 4.0f);                         // side to side over four beats
    const float lean = 0.10f * std::sin (twoPi * p * 4.0f + 0.6f);         // torso lean, radians

    // Hips and torso.
    const Vec hip { 100.0f + 14.0f * sway, 158.0f + 9.0f * bounce };
    const Vec up { std::sin (lean), -std::cos (lean) };
    const Vec across { std::cos (lean), std::sin (lean) };
    const Vec neck = hip + up * 80.0f;
    const Vec leftShoulder = neck - across * 28.0f + up * -3.0f;
    const Vec rightShoulder = neck + across * 28.0f + up * -3.0f;

    // Head nods on the beat and tilts with the sway.
    const float nod = 3.0f * std::sin (twoPi * beat + 0.8f);
    const float tilt = lean * 1.6f + 0.08f * sway;
    const Vec headUp { std::sin (tilt), -std::cos (tilt) };
    const Vec head = neck + headUp * (29.0f - nod * 0.3f) + Vec { 0.0f, nod };

    // Torso: broad shoulders narrowing to the waist, hips a little wider again.
    const Vec waist = hip + up * 30.0f;
    m.polygon (std::vector<juce::Point<float>> { leftShoulder + up * 4.0f, rightShoulder + up * 4.0f, rightShoulder + across * 3.0f - up * 10.0f,
                 waist + across * 21.0f, hip + across * 27.0f - up * -8.0f, hip - across * 27.0f - up * -8.0f,
                 waist - across * 21.0f, leftShoulder - across * 3.0f - up * 10.0f });
    m.capsule (leftShoulder.x, leftShoulder.y, rightShoulder.x, rightShoulder.y, 11.0f);
    m.capsule (neck.x, neck.y + 6.0f, head.x, head.y + 8.0f, 9.0f);

    // Head with a high ponytail that whips from side to side over the top of the head, a
    // beat behind the sway, so even a head-and-shoulders crop reads as a person dancing.
    m.ellipse (head.x, head.y, 18.0f, 21.0f);
    const float whip = std::sin (twoPi * p * 4.0f - 1.4f);       // -1 .. 1, lagging the sway
    const float flick = std::sin (twoPi * beat - 1.3f);          // a small bounce on every beat
    Vec root = head + headUp * 18.0f;
    m.disc (root.x, root.y, 7.5f);
    // Angle measured from straight up, positive to the right; each segment droops further.
    float angle = 95.0f * whip + 6.0f * flick;
    for (int i = 0; i < 5; ++i)
    {
        const float a = angle * pi / 180.0f;
        const Vec next = root + Vec { std::sin (a), -std::cos (a) } * 8.0f;
        m.capsule (root.x, root.y, next.x, next.y, 6.5f - float (i) * 0.7f);
        root = next;
        // Gravity: bend towards hanging down on whichever side the tail is.
        angle += (angle >= 0.0f ? 1.0f : -1.0f) * 7.0f;
    }

    // Arms.
    const ArmPose arms = armsAt (p);
    const float pump = 6.0f * std::sin (twoPi * beat);
    auto arm = [&m, lean] (Vec shoulder, float upper, float bend, float side)
    {
        const float leanDeg = lean * 180.0f / pi * side;
        const Vec elbow = shoulder + limb (upper + leanDeg, side) * 44.0f;
        const Vec hand = elbow + limb (upper + bend + leanDeg, side) * 40.0f;
        m.capsule (shoulder.x, shoulder.y, elbow.x, elbow.y, 10.0f);
        m.capsule (elbow.x, elbow.y, hand.x, hand.y, 8.5f);
        m.disc (hand.x, hand.y, 9.5f);
    };
    arm (leftShoulder, arms.leftUpper + pump, arms.leftBend, -1.0f);
    arm (rightShoulder, arms.rightUpper - pump, arms.rightBend, 1.0f);

    // Legs: feet step apart and together, one heel lifting on alternate beats.
    const float step = std::sin (twoPi * p * 2.0f);
    const float liftLeft = std::pow (std::max (0.0f, std::sin (twoPi * beat * 0.5f)), 2.0f);
    const float liftRight = std::pow (std::max (0.0f, -std::sin (twoPi * beat * 0.5f)), 2.0f);
    const float stance = 30.0f + 10.0f * step;
    const Vec leftFoot { 100.0f - stance + 6.0f * sway, 268.0f - 10.0f * liftLeft };
    const Vec rightFoot { 100.0f + stance + 6.0f * sway, 268.0f - 10.0f * liftRight };
    const Vec leftHip = hip - across * 13.0f, rightHip = hip + across * 13.0f;
    const float segment = 57.0f;
    for (int side = -1; side <= 1; side += 2)
    {
        const Vec h = side < 0 ? leftHip : rightHip;
        const Vec f = side < 0 ? leftFoot : rightFoot;
        const Vec k = knee (h, f, segment, float (side));
        m.capsule (h.x, h.y, k.x, k.y, 14.0f);
        m.capsule (k.x, k.y, f.x, f.y, 11.0f);
        // Shoe pointing outwards.
        m.capsule (f.x, f.y + 2.0f, f.x + float (side) * 14.0f, f.y + 5.0f, 7.0f);
    }
}
} // namespace

std::vector<uint8_t> makeDanceFrames()
{
    std::vector<uint8_t> strip (size_t (danceWidth) * size_t (danceHeight) * size_t (danceFrameCount), 0);
    for (int f = 0; f < danceFrameCount; ++f)
    {
        Mask m (danceWidth, danceHeight);
        drawFrame (m, float (f) / float (danceFrameCount));
        std::copy (m.bits.begin(), m.bits.end(), strip.begin() + std::ptrdiff_t (size_t (f) * m.bits.size()));
    }
    for (auto& b : strip)
        b = b != 0 ? 4 : 0;
    return strip;
}

std::vector<uint8_t> packDanceFrames (const std::vector<uint8_t>& frames)
{
    juce::MemoryOutputStream compressed;
    {
        // Window bits 0 asks for zlib's default: a zlib (RFC 1950) stream, as the reader expects.
        juce::GZIPCompressorOutputStream zip (compressed, 9, 0);
        zip.write (frames.data(), frames.size());
        zip.flush();
    }
    const uint32_t rows = uint32_t (frames.size() / size_t (danceWidth));
    const uint32_t header[4] { uint32_t (danceWidth), rows, uint32_t (frames.size()), uint32_t (compressed.getDataSize()) };
    std::vector<uint8_t> out;
    for (uint32_t v : header)
        for (int i = 0; i < 4; ++i)
            out.push_back (uint8_t ((v >> (8 * i)) & 0xFF));
    auto* data = static_cast<const uint8_t*> (compressed.getData());
    out.insert (out.end(), data, data + compressed.getDataSize());
    return out;
}

} // namespace art
