// Reproducible inputs for the batch tests.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

// n values drawn evenly from [Low, High), the same for the same Seed.
inline std::vector<double> Sample(size_t n, double Low, double High,
                                  unsigned Seed) {
  std::mt19937_64 Generator(Seed);
  std::uniform_real_distribution<double> Uniform(Low, High);
  std::vector<double> Values(n);
  for (double &v : Values)
    v = Uniform(Generator);
  return Values;
}
