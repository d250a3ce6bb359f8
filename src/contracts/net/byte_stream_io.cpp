// Exact reads over any ByteStream layer.
#include "contracts/net/byte_stream_io.hpp"

namespace talvex::contracts {

asio::awaitable<IoResult> ReadExactly(ByteStream& stream, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    IoResult step = co_await stream.ReadSome(buffer.subspan(filled));
    filled += step.count;
    if (!step.ok()) {
      co_return IoResult{filled, std::move(step.error)};
    }
    // A layer that reports neither data nor an error would make this loop spin forever.
    if (step.count == 0) {
      co_return IoResult{filled, Error(std::string(kReadReturnedNoData))};
    }
  }
  co_return IoResult{filled, std::nullopt};
}

}  // namespace talvex::contracts
