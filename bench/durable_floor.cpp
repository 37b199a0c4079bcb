// The floor for storing one archive: the three files of a quote written
// durably (write, fdatasync, rename over the old one) by plain POSIX calls,
// with nothing checked, and the folder flushed once after the renames.
// Prints the median of `runs` stores, in milliseconds.
//
//   durable_floor FOLDER PDF_BYTES [RUNS] [WARM_UPS] [FILES] [INDEX_BYTES]
//
// The PDF is random bytes, as a real one is: a disk that compresses would
// store a repeated byte for less. WARM_UPS (1 by default) stores run
// first and are not counted; with 0, a one-run floor is a process that
// starts and stores once, as a request of the program does, after the same
// pause for the disk. FILES 1 writes the first file alone: the floor for
// rewriting one file of that size, such as a long archives.json. With
// INDEX_BYTES, each store is a new quote's: its folder is made and made
// durable (the folder that holds it flushed), the files go there, and an
// index of that many bytes is then rewritten durably beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

void durableWrite(const std::string& path, const std::string& data) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::exit(1);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<std::size_t>(n);
  }
  ::fdatasync(fd);
  ::close(fd);
  ::rename(temporary.c_str(), path.c_str());
}

void flushFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string folder = argv[1];
  std::string pdf(std::strtoull(argv[2], nullptr, 10), '\0');
  std::mt19937_64 random{std::random_device{}()};
  for (std::size_t i = 0; i + 8 <= pdf.size(); i += 8) {
    const auto word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, pdf.data() + i);
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
  const int warmUps = argc > 4 ? std::atoi(argv[4]) : 1;
  const bool alone = argc > 5 && std::atoi(argv[5]) == 1;
  const std::size_t indexBytes = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 0;
  const std::string index(indexBytes, 'i');
  const std::string quote(2048, 'q');
  const std::string readMe(240, 'r');
  std::vector<double> times;
  for (int i = 0; i < runs + warmUps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::string target = folder;
    if (indexBytes > 0) {
      target = folder + "/q" + std::to_string(random());
      ::mkdir(target.c_str(), 0700);
      flushFolder(folder);
    }
    durableWrite(target + "/orcamento.pdf", pdf);
    if (!alone) {
      durableWrite(target + "/orcamento-editavel.json", quote);
      durableWrite(target + "/LEIA-ME.txt", readMe);
    }
    flushFolder(target);
    if (indexBytes > 0) {
      durableWrite(folder + "/archives.json", index);
      flushFolder(folder);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i >= warmUps) times.push_back(ms);  // a warm-up fills the page cache
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}
