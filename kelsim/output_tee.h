// SPDX-License-Identifier: MIT
// Standard output, while the tool runs in this process, passed on as it
// comes (so that a password prompt shows before the tool waits for the
// keys) and kept, so that `kelsim try` can read the tool's lines afterwards.
#ifndef KELSIM_OUTPUT_TEE_H
#define KELSIM_OUTPUT_TEE_H

#include <string>
#include <thread>

namespace kelsim {

class OutputTee {
public:
  // Passes standard output on to To (a descriptor, duplicated here) from now
  // on; when it cannot, standard output stays as it was and nothing is kept.
  // With AndErrors, standard error goes the same way, so that what To gets
  // keeps the order in which the two were written.
  explicit OutputTee(int To, bool AndErrors = false);
  ~OutputTee() { Stop(); }
  OutputTee(const OutputTee &) = delete;
  OutputTee &operator=(const OutputTee &) = delete;
  // Restores standard output and answers what passed.
  const std::string &Stop();

private:
  void Pass(int From);

  int saved_ = -1, savedErrors_ = -1, to_ = -1;
  std::thread reader_;
  std::string kept_;
};

} // namespace kelsim

#endif
