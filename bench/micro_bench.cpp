// Micro-benchmarks of the request path, each measured side by side with a
// reference, and a table of the median ratios at the end.
//
//   micro_bench [--benchmark_repetitions=N]   (5 by default, in random turn)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "application.hpp"
#include "archive_request.hpp"
#include "atomic_file.hpp"
#include "base64.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "http_server.hpp"

namespace {

using namespace tarvelo;

// The fixed seed makes the bytes the same in each run, so timings of separate runs compare the
// same input. Each draw of the engine gives one byte, its low eight bits.
std::string randomBytes(std::size_t n) {
  std::mt19937_64 random(1);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// 28 MB of Base64: a PDF near the 20 MiB limit as the panel sends it.
const std::string& pdfBase64() {
  // The five bytes of the header count towards the 21,000,000, a multiple of three, so the text is
  // exactly 28,000,000 characters with no `=` at the end.
  static const std::string text = test::standardBase64("%PDF-" + randomBytes(21 * 1000 * 1000 - 5));
  return text;
}

// Base64 holds no quote, backslash or control character, so the text goes between the JSON quotes
// unescaped.
const std::string& archiveBody() {
  static const std::string body = "{\"number\":\"1042\",\"pdf\":\"" + pdfBase64() +
                                  "\",\"quote\":{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"1042\"}}}";
  return body;
}

// The plain reference: one lookup and a branch per character.
bool plainDecode(std::string_view text, std::string& out) {
  // Characters outside the alphabet keep -1. Indexing goes through unsigned char because a plain
  // char may be signed, and a byte from 0x80 up would then index below the table.
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  out.clear();
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\r' || c == '\n') continue;
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return false;
    // `bits` counts the low bits of `acc` not yet written out; older ones shift off the top, which
    // unsigned arithmetic allows. For "TWFu", T (19) and W (22) give 1238 with 12 bits, and 1238
    // >> 4 is 77, 'M', leaving 4. F then makes 10 bits and yields 'a', and u makes 8 and yields
    // 'n'.
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits));
    }
  }
  return true;
}

// Decodes `text` into `out`, reused from one round to the next as the
// plain reference reuses its own.
std::optional<std::size_t> decodeInto(std::string_view text, std::string& out) {
  // The decoder gets only a pointer, so the room must be there beforehand. The division drops a
  // partial last group, and the extra 3 covers it: 7 characters get 6 bytes of room and decode to
  // 5. `out` keeps this upper bound as its size; the true length is the returned value.
  out.resize(text.size() / 4 * 3 + 3);
  return decodeBase64Into(text, out.data());
}

void Base64Decode(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeInto(pdfBase64(), out));
  }
  // The rate counts characters of Base64 read, not bytes decoded, here and in the reference alike.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdfBase64().size()));
}
void Base64DecodePlainReference(benchmark::State& state) {
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(plainDecode(pdfBase64(), out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdfBase64().size()));
}

void ArchiveBodyDecode(benchmark::State& state) {
  for (auto _ : state) {
    // The server hands the endpoint the body it read by move; the copy that
    // stands in for that read is not the decoder's cost.
    state.PauseTiming();
    bodyString body(archiveBody());
    state.ResumeTiming();
    // The decoder consumes the body, hence a new one each round. The request is destroyed at the
    // end of the round with the clock running, so freeing its memory is part of the time.
    auto request = decodeArchiveRequest(std::move(body));
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archiveBody().size()));
}
// Reference: the straightforward way, Boost.JSON building the whole
// document, PDF string included, and then decoding that string.
void ArchiveBodyBoostParseReference(benchmark::State& state) {
  // Only this output buffer is reused between rounds; the value tree is built and freed within
  // each one.
  std::string pdf;
  for (auto _ : state) {
    boost::system::error_code ec;
    auto value = boost::json::parse(archiveBody(), ec);
    benchmark::DoNotOptimize(decodeInto(value.as_object().at("pdf").as_string(), pdf));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archiveBody().size()));
}

// The process id in the name keeps two runs at once out of each other's files. The folder is made
// on the first call, and main removes it at the end.
std::string benchFolder() {
  static const std::string folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("tarvelo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

const std::string& pdf20MiB() {
  static const std::string bytes = "%PDF-" + randomBytes(20 * 1024 * 1024 - 5);
  return bytes;
}

void AtomicWrite20MiB(benchmark::State& state) {
  // The path stays the same, so from the second write on, each one replaces an existing file, as
  // in the reference.
  const std::string path = benchFolder() + "/atomic.pdf";
  for (auto _ : state) {
    if (!atomicWrite(nativeFileSystem(), path, pdf20MiB())) state.SkipWithError("atomicWrite failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf20MiB().size()));
}
// Reference: the same durable replacement written by hand, with no checks.
void DurableWrite20MiBReference(benchmark::State& state) {
  const std::string path = benchFolder() + "/plain.pdf";
  const std::string temporary = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::size_t done = 0;
    // A write may take fewer bytes than it was given, so the loop goes on from where the last one
    // stopped.
    while (done < pdf20MiB().size()) {
      const ssize_t n = ::write(fd, pdf20MiB().data() + done, pdf20MiB().size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fdatasync(fd);
    ::close(fd);
    // The rename comes after the flush, so the final name never points to data still on its way to
    // the disk.
    std::rename(temporary.c_str(), path.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf20MiB().size()));
}

application& gateApp() {
  static application app;
  // The initialiser of a local static runs once, even if the first call comes from the thread of a
  // live server, so the settings are in place before any caller gets the application.
  static const bool ready = [] {
    app.cfg.Token = std::string(43, 't');
    app.cfg.Root = "/tmp";
    app.configPath = benchFolder() + "/config.json";
    return true;
  }();
  (void)ready;
  return app;
}

// Calls the gate directly, with no socket or parsing, so the time is that of the decision and of
// building and destroying the answer. RefusedRequestLatency sends the same host over a connection.
void GateDecisionRefusedHost(benchmark::State& state) {
  requestHead head;
  head.method = "GET";
  head.target = "/status";
  head.path = "/status";
  head.host = "evil.example:47831";
  for (auto _ : state) {
    answer out;
    benchmark::DoNotOptimize(gateApp().gate(head, out));
  }
}
void GateDecisionWrongToken(benchmark::State& state) {
  requestHead head;
  head.method = "POST";
  head.target = "/archive";
  head.path = "/archive";
  head.host = "127.0.0.1:47831";
  head.origin = "https://painel.tarvelo.com.br";
  // As long as the configured token, so length alone cannot tell the two apart.
  head.authorization = "Bearer " + std::string(43, 'x');
  for (auto _ : state) {
    answer out;
    benchmark::DoNotOptimize(gateApp().gate(head, out));
  }
}

// Over a real socket: one kept-alive connection, one request at a time.
struct liveServer {
  liveServer() {
    // Port 0 lets the system pick a free port, which the clients read back from the server. The
    // server must exist before the thread starts, since the thread uses it at once.
    server = std::move(*httpServer::listen("127.0.0.1", 0));
    thread = std::thread([this] { (void)server->serve(gateApp()); });
  }
  ~liveServer() {
    // Stopping comes first: a join before it would wait for a serve that nothing has told to end.
    server->stop();
    thread.join();
  }
  std::unique_ptr<httpServer> server;
  std::thread thread;
};

void RefusedRequestLatency(benchmark::State& state) {
  liveServer live;
  // Declared after the server, so it is destroyed before the server stops.
  test::connection c(live.server->port());
  const std::string request = test::rawRequest("GET", "/status", {{"Host", "evil.example:47831"}});
  for (auto _ : state) {
    c.send(request);
    benchmark::DoNotOptimize(c.read());
  }
}
void PreflightLatency(benchmark::State& state) {
  liveServer live;
  test::connection c(live.server->port());
  const std::string request = test::rawRequest(
      "OPTIONS", "/archive", {{"Host", "127.0.0.1:47831"}, {"Origin", "https://painel.tarvelo.com.br"}});
  for (auto _ : state) {
    c.send(request);
    benchmark::DoNotOptimize(c.read());
  }
}

// main reads this median as milliseconds to work out the GB/s, and each ratio needs both its sides
// in one unit.
BENCHMARK(Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64DecodePlainReference)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveBodyDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveBodyBoostParseReference)->Unit(benchmark::kMillisecond);
BENCHMARK(AtomicWrite20MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(DurableWrite20MiBReference)->Unit(benchmark::kMillisecond);
BENCHMARK(GateDecisionRefusedHost);
BENCHMARK(GateDecisionWrongToken);
BENCHMARK(RefusedRequestLatency)->Unit(benchmark::kMicrosecond);
BENCHMARK(PreflightLatency)->Unit(benchmark::kMicrosecond);

// Keeps the median of every benchmark, to print the ratios afterwards.
class medianReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output goes to logs and the README, not a terminal.
  medianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // The library computes medians only for repeated benchmarks, so with one repetition the map
      // stays empty. The key is the bare function name, which the table in main looks up.
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](std::string_view flag) {
    // Compares prefixes, so `--benchmark_repetitions=20` counts as given and the default is not
    // added.
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]).substr(0, flag.size()) == flag) return true;
    }
    return false;
  };
  std::string repetitions = "--benchmark_repetitions=5";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  // Repetitions of ours and of its reference in random turn: on a shared
  // machine that drifts within a minute, the drift then falls on both.
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  medianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The names must match the registered functions. The targets are only printed: missing one does
  // not change the exit code.
  const struct {
    const char* ours;
    const char* reference;
    const char* target;
  } ratios[] = {
      {"Base64Decode", "Base64DecodePlainReference", "< 1 (faster than the plain decoder)"},
      {"ArchiveBodyDecode", "ArchiveBodyBoostParseReference", "<= 1.2 (a checking pass and raw capture added)"},
      {"AtomicWrite20MiB", "DurableWrite20MiBReference", "<= 1.1 (checks cost nearly nothing)"},
  };
  std::printf("\n%-28s %-32s %12s %12s %8s  %s\n", "ours", "reference", "ours (med)", "ref (med)", "ratio", "target");
  for (const auto& r : ratios) {
    const auto a = reporter.medians.find(r.ours);
    const auto b = reporter.medians.find(r.reference);
    // A filter on the command line can leave out either side, and then there is no ratio to print.
    if (a == reporter.medians.end() || b == reporter.medians.end()) continue;
    std::printf("%-28s %-32s %12.3f %12.3f %8.3f  %s\n", r.ours, r.reference, a->second, b->second,
                a->second / b->second, r.target);
  }
  // Zero stands for no median. At 14 ms, 28,000,000 characters make exactly 2 GB/s.
  const double base64Ms = reporter.medians.count("Base64Decode") ? reporter.medians["Base64Decode"] : 0;
  if (base64Ms > 0) {
    std::printf("\nBase64 decoding rate: %.2f GB/s (target: at least 2 GB/s)\n",
                static_cast<double>(pdfBase64().size()) / (base64Ms / 1000.0) / 1e9);
  }
  // With an error code, a failed removal throws nothing and the results still stand.
  std::error_code ec;
  std::filesystem::remove_all(benchFolder(), ec);
  return 0;
}
