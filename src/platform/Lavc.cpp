#include "platform/Lavc.h"

#include <mutex>
#include <string>

#include <dlfcn.h>

extern "C" {
#include <libavutil/macros.h>
}

namespace zyn::platform {
namespace {

// The file names by the headers' major versions, as the runtime linker would have looked them up.
constexpr const char* kAvcodecFile = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvutilFile = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwscaleFile = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

struct LavcLoaded
{
    Lavc calls;
    bool ok = false;
    std::string error;
};

// Never destroyed: a thread left to the process exit may still decode while statics are destroyed.
LavcLoaded& lavcLoaded()
{
    static auto* const loaded = new LavcLoaded;
    return *loaded;
}

std::once_flag g_lavcOnce;

void* openLavcLibrary(const char* file, std::string& error)
{
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error.empty()) {
        const char* why = dlerror();
        error = why ? why : file;
    }
    return handle;
}

// Resolves one call into its field; the first failure is the one reported.
template <typename Field>
void resolveLavcCall(void* library, const char* name, Field& field, std::string& error)
{
    if (!library)
        return;
    field = reinterpret_cast<Field>(dlsym(library, name));
    if (!field && error.empty())
        error = std::string("no ") + name + " in FFmpeg's libraries";
}

void loadLavc()
{
    LavcLoaded& loaded = lavcLoaded();
    std::string& error = loaded.error;
    void* const avcodec = openLavcLibrary(kAvcodecFile, error);
    void* const avutil = openLavcLibrary(kAvutilFile, error);
    void* const swscale = openLavcLibrary(kSwscaleFile, error);
#define ZYN_LAVC_RESOLVE(library, name) resolveLavcCall(library, #name, loaded.calls.name, error);
    ZYN_LAVC_CALLS(ZYN_LAVC_RESOLVE)
#undef ZYN_LAVC_RESOLVE
    loaded.ok = error.empty();
}

} // namespace

const Lavc* lavc()
{
    std::call_once(g_lavcOnce, loadLavc);
    const LavcLoaded& loaded = lavcLoaded();
    return loaded.ok ? &loaded.calls : nullptr;
}

const char* lavcLoadError()
{
    std::call_once(g_lavcOnce, loadLavc);
    return lavcLoaded().error.c_str();
}

} // namespace zyn::platform
