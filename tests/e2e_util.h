// Expected bytes of the server's fixed output forms, built from the quoted
// formats, for the end-to-end tests.
#pragma once

#include <string>

#include "core/reply.h"
#include "intake/run_cycle.h"
#include "support/station.h"

namespace tolbek::testing {

inline std::string banner() {
  return crlf(std::string("\t") + kProgramTitle + "\n\t\t\t\t\n" + kBannerCredit1 + "\n" +
              kBannerCredit2 + "\n\n");
}

/// The five head lines of a reply message.
inline std::string head(const std::string& to, const std::string& title,
                        const std::string& from = "TOLBEK") {
  return crlf("SP " + to + " < " + from + "\n" + title + "\n\n" + kProgramTitle + "\n\n");
}

inline std::string noneFound(const std::string& to, const std::string& title) {
  return head(to, title) + crlf("NONE FOUND !\n\n/EX\n");
}

/// The console lines of one request without progress lines.
inline std::string requestConsole(const std::string& to, const std::string& title,
                                  const std::string& route = "") {
  return crlf("\nTOLBEK by " + to + route + "\n\nSERVICE " + title + " \n");
}

}  // namespace tolbek::testing
