// The floor for storing one archive: the three files of a quote written
// durably (write, fdatasync, rename over the old one) by plain POSIX calls,
// with nothing checked. Prints the median of `runs` stores, in milliseconds.
//
//   durable_floor FOLDER PDF_BYTES [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string folder = argv[1];
  const std::string pdf(std::strtoull(argv[2], nullptr, 10), 'x');
  const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
  const std::string quote(2048, 'q');
  const std::string readMe(240, 'r');
  std::vector<double> times;
  for (int i = 0; i < runs + 1; ++i) {
    const auto start = std::chrono::steady_clock::now();
    durableWrite(folder + "/orcamento.pdf", pdf);
    durableWrite(folder + "/orcamento-editavel.json", quote);
    durableWrite(folder + "/LEIA-ME.txt", readMe);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i > 0) times.push_back(ms);  // the first run warms the page cache
  }
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[times.size() / 2]);
  return 0;
}
