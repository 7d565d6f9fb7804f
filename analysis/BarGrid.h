// Marks on the song's own grid: the nearest beat or downbeat, a stretch of
// whole bars, and the quietest point near a time where a song has no beat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "MusicAnalysis.h"

// The beat nearest to seconds (downbeat: the nearest first beat of a bar);
// nullopt when the song has none.
std::optional<double> NearestBeat(const TSongFeatures& song, double seconds, bool downbeat);

// The stretch startS..endS of song fitted to its bars: with snap, its start
// and end on the nearest downbeats; with loop, its length the nearest whole
// number of bars (the song's mean bar, from its downbeats) from the start, at
// least one bar and never over maxS. The stretch, or why not.
std::variant<THook, std::string> FitToBars(const TSongFeatures& song, double startS, double endS,
                                           bool snap, bool loop, double maxS);

// Where within ±reachMs of aroundMs the sound is quietest: the centre of the
// 10-ms window of least energy. samples are mono at rate, the first one at
// firstMs; times the samples do not cover are not considered, and with none
// covered aroundMs comes back.
std::int64_t QuietestMs(const float* samples, std::size_t count, int rate, std::int64_t firstMs,
                        std::int64_t aroundMs, std::int64_t reachMs = 50);
