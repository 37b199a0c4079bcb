// A new quote in a long history, beside the least work that the plain form
// of the index must do for it, all in this one process and in turn, sample
// by sample, so that the machine's drift falls on both alike.
//
//   index_floor FOLDER ENTRIES SAMPLES linux|windows
//
// Each sample times, in turn:
// - the new quote archived through archiveStore::archive with an empty
//   index (the floor of the quote itself: its folder, three files, a small
//   index written durably), and the same quote archived again, whose small
//   index is read and left as it is;
// - a new quote archived into an index of ENTRIES quotes, and the same
//   quote archived again;
// - the least work the index adds: reading its file, Boost.JSON's parser
//   over it with a handler that keeps nothing, one layout of its entries by
//   the program's writer, and its bytes written durably (write, fsync,
//   rename, the folder flushed) by plain calls.
// Prints the medians in milliseconds: empty, long, again, read, parse,
// layout, write, the ratio long ÷ (empty + read + parse + layout + write),
// and the empty index's again. A quote archived again in a long history
// does the empty index's again, plus reading the index and parsing it.
// The index's folders are Linux paths under FOLDER, or Windows paths of a
// user's Documents, whose backslashes each parser decodes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json.hpp"
#include "json_events.hpp"
#include "memory.hpp"
#include "paths.hpp"
#include "store.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void fail(const char* what) {
  std::fprintf(stderr, "index_floor: %s\n", what);
  std::exit(1);
}

void durableWrite(const std::string& folder, const std::string& path, const std::string& data) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("open");
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail("fsync");
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) fail("folder");
}

tarvelo::archiveRequest quote(const std::string& number, std::mt19937_64& random) {
  tarvelo::archiveRequest request;
  request.Number = number;
  request.PDF = "%PDF-1.7 ";
  request.PDF.resize(200 * 1024);
  for (std::size_t i = 9; i < request.PDF.size(); ++i) request.PDF[i] = static_cast<char>(random());
  request.Quote = "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"" + number + "\"}}";
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: index_floor FOLDER ENTRIES SAMPLES linux|windows");
  const std::string folder = argv[1];
  const std::size_t entries = std::strtoull(argv[2], nullptr, 10);
  const int samples = std::atoi(argv[3]);
  const bool windows = std::string(argv[4]) == "windows";
  using namespace tarvelo;
  // The heap as serve mode sets it, for both sides: what a request frees
  // stays for the next.
  keepFreedMemory();

  const std::string emptyHome = folder + "/empty", longHome = folder + "/long";
  for (const auto& home : {emptyHome, longHome}) {
    if (!nativeFileSystem().createFolders(home + "/app") || !nativeFileSystem().createFolders(home + "/raiz")) {
      fail("folders");
    }
  }
  archiveStore empty, history;
  empty.files = history.files = &nativeFileSystem();
  empty.indexPath = emptyHome + "/app/archives.json";
  history.indexPath = longHome + "/app/archives.json";
  std::map<std::string, std::string> index;
  for (std::size_t i = 0; i < entries; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "Q%06zu", i);
    index[number] = windows ? std::string("C:\\Users\\Ana Paula\\Documents\\Tarvelo\\Orçamentos\\") + number
                            : longHome + "/raiz/" + number;
  }
  {
    const std::vector<std::pair<std::string_view, std::string_view>> members(index.begin(), index.end());
    const std::string text = json::indented(members);
    durableWrite(longHome + "/app", history.indexPath, text);
  }

  std::mt19937_64 random(7);
  std::vector<double> emptyMs, emptyAgainMs, longMs, againMs, readMs, parseMs, layoutMs, writeMs;
  // The first sample warms both stores and is not counted.
  for (int s = -1; s < samples; ++s) {
    const std::string number = "N" + std::to_string(s + 1);
    std::remove(empty.indexPath.c_str());
    const auto request = quote(number, random);

    // One archive of the request, timed.
    const auto archived = [&](archiveStore& store, const std::string& home, const char* what) {
      const auto start = clock_type::now();
      if (!store.archive(request, home + "/raiz")) fail(what);
      return since(start);
    };
    const double emptyTime = archived(empty, emptyHome, "the empty-index archive");
    const double emptyAgainTime = archived(empty, emptyHome, "the empty-index re-archive");
    const double longTime = archived(history, longHome, "the long-index archive");
    // The same quote again: its folder is recorded, so the index is read
    // and left as it is.
    const double againTime = archived(history, longHome, "the re-archive");

    auto start = clock_type::now();
    auto text = nativeFileSystem().readFile(history.indexPath);
    if (!text) fail("read");
    const double readTime = since(start);

    start = clock_type::now();
    json::handlerBase keepsNothing;
    if (!json::parseEvents(*text, keepsNothing)) fail("parse");
    const double parseTime = since(start);

    // The entries as views of the text, made outside the timing: the least
    // work lays out what the parse gave, whatever holds it.
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) fail("the index");
    std::vector<std::pair<std::string_view, std::string_view>> members;
    for (const auto& member : parsed->get_object()) {
      members.emplace_back(std::string_view(member.key()), std::string_view(member.value().get_string()));
    }
    start = clock_type::now();
    const std::string laidOut = json::indented(members);
    const double layoutTime = since(start);

    start = clock_type::now();
    durableWrite(longHome + "/app", folder + "/floor.json", laidOut);
    const double writeTime = since(start);

    if (s < 0) continue;
    emptyMs.push_back(emptyTime);
    emptyAgainMs.push_back(emptyAgainTime);
    longMs.push_back(longTime);
    againMs.push_back(againTime);
    readMs.push_back(readTime);
    parseMs.push_back(parseTime);
    layoutMs.push_back(layoutTime);
    writeMs.push_back(writeTime);
  }
  const double least = median(emptyMs) + median(readMs) + median(parseMs) + median(layoutMs) + median(writeMs);
  std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", median(emptyMs), median(longMs), median(againMs),
              median(readMs), median(parseMs), median(layoutMs), median(writeMs), median(longMs) / least,
              median(emptyAgainMs));
  return 0;
}
