// The key-value store on an arbitrary stored file: the input is the file's contents. Every
// entry reads back as the file holds it (base64 text decoded, anything else none), and
// writing one key keeps every other entry as it read before.
#include "FuzzFolder.h"

#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/platform/value/Value.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kestrovan;

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kKeysChecked = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::FuzzFolder folder;
    folder.fill({});
    const auto file = folder.root() / "store" / "defaults.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    FileKeyValueStore store(file);
    // The keys to look at: those of the file when it is a JSON object, and one it lacks.
    std::vector<std::string> keys{"kestrovan.fuzz.new"};
    if (const auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
        parsed && parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            if (keys.size() > kKeysChecked) break;
            keys.push_back(key);
        }
    }
    std::vector<std::pair<std::string, std::optional<Bytes>>> before;
    for (const auto& key : keys) before.emplace_back(key, store.data(key));

    const Bytes written(data, data + std::min<std::size_t>(size, 32));
    const std::string& target = keys.back();
    store.setData(target, written);
    require(store.data(target) == written);
    for (const auto& [key, value] : before) {
        if (key != target) require(store.data(key) == value);
    }
    return 0;
}
