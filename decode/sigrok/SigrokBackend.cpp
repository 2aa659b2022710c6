// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder library behind DecoderBackend. Built as a module of its own, so that
// the library and Python are loaded only when a decoder is first used.
#include "decode/DecoderBackend.h"

#include <Python.h>
#include <libsigrokdecode/libsigrokdecode.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

namespace {

// Library strings may be null; null becomes an empty string here, since building a std::string
// from a null pointer is undefined.
std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

// Checked by the request before it gets here; a point whatever the locale. (The module
// is loaded on its own: it has only itself and the library to call.)
double readReal(const std::string& value)
{
    // std::from_chars leaves number untouched when it cannot read the text, so text that is not a
    // number yields 0.
    double number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

// Strings come back unquoted, int64 as decimal and doubles through %g (six significant digits, so
// 0.000001 reads "1e-06"). Any other type is printed in GVariant text form without type
// annotations.
std::string variantText(GVariant* value)
{
    if (!value)
        return {};
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return text(g_variant_get_string(value, nullptr));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        return std::to_string(g_variant_get_int64(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        char number[64];
        std::snprintf(number, sizeof number, "%g", g_variant_get_double(value));
        return number;
    }
    gchar* printed = g_variant_print(value, FALSE);
    std::string out = text(printed);
    g_free(printed);
    return out;
}

// A missing default, or one that is neither int64 nor double, counts as Text, so such an option's
// value is passed on as a string.
DecoderOption::Kind kindOf(GVariant* value)
{
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        return DecoderOption::Kind::Integer;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        return DecoderOption::Kind::Real;
    return DecoderOption::Kind::Text;
}

// Copies the id, name and description of each srd_channel, in list order.
std::vector<DecoderChannel> channelsOf(const GSList* list)
{
    std::vector<DecoderChannel> out;
    for (const GSList* l = list; l; l = l->next) {
        const auto* channel = static_cast<const srd_channel*>(l->data);
        out.push_back({text(channel->id), text(channel->name), text(channel->desc)});
    }
    return out;
}

// A table of GVariants keyed by name, owned here: the library takes its own references.
struct VariantTable {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                              reinterpret_cast<GDestroyNotify>(g_variant_unref));
    ~VariantTable() { g_hash_table_destroy(table); }
    void insert(const std::string& key, GVariant* value)
    {
        g_hash_table_insert(table, g_strdup(key.c_str()), g_variant_ref_sink(value));
    }
};

// The library lets go of a reference to True (and takes one to False) as decoders come
// and go: with Python 3.11, which still counts the references to True and False,
// True's count would reach zero after some dozens of decoders (a live capture starts
// them afresh after every gap) and Python would abort ("bool_dealloc"), mid-decode or
// at exit.
// Both are kept far from zero; references added to them are never given back, and
// need not be: they live as long as the process.
void keepBooleansAlive()
{
    // The check against FLOOR makes the raise happen once: a count of 100 becomes 100 + 2^40, and
    // later calls leave it alone unless it falls below 2^40 again.
    constexpr Py_ssize_t FLOOR = Py_ssize_t(1) << 40;
    // Reference counts are Python state, so they are touched only while holding the GIL.
    const PyGILState_STATE gil = PyGILState_Ensure();
    for (PyObject* boolean : {Py_True, Py_False}) {
        if (Py_REFCNT(boolean) < FLOOR)
            Py_SET_REFCNT(boolean, Py_REFCNT(boolean) + FLOOR);
    }
    PyGILState_Release(gil);
}

class SigrokBackend;

// Owns one library session and its decoder instances, bottom decoder first, and passes each
// annotation the session emits to the handler. Destroying the run ends the session.
class SigrokRun final : public DecoderRun {
public:
    SigrokRun(SigrokBackend& backend, srd_session* session, std::vector<srd_decoder_inst*> stack, unsigned unitSize,
              DecoderBackend::AnnotationHandler handler)
        : m_backend(backend)
        , m_session(session)
        , m_stack(std::move(stack))
        , m_unitSize(unitSize)
        , m_handler(std::move(handler))
    {
    }
    ~SigrokRun() override;

    bool send(std::uint64_t startSample, const std::uint8_t* samples, std::size_t count, std::string& error) override;

    // Registered with the run itself as user data; the library calls it from inside
    // srd_session_send.
    static void annotation(srd_proto_data* data, void* self);

private:
    SigrokBackend& m_backend;
    srd_session* m_session;
    std::vector<srd_decoder_inst*> m_stack;
    unsigned m_unitSize;
    DecoderBackend::AnnotationHandler m_handler;
};

// The one backend of the process. m_lock serialises every library call, including those made by
// runs. It is recursive because a run destroyed inside start takes it again.
class SigrokBackend final : public DecoderBackend {
public:
    bool initialise(std::string& error)
    {
        // The log callback is set before srd_init, so errors logged during start-up reach m_errors
        // and are appended to the message.
        srd_log_callback_set(&SigrokBackend::log, this);
        const int status = srd_init(nullptr);
        if (status != SRD_OK) {
            error = "the decoder library did not start: " + text(srd_strerror(status)) + takeErrors();
            return false;
        }
        // Python is running only once srd_init succeeds, so the booleans are raised here.
        keepBooleansAlive();
        return true;
    }

    // Lists decoders without loading them. It scans each search path for subfolders holding a
    // regular pd.py, skipping hidden entries and "common". The list is sorted and deduplicated
    // because the same id can sit in several paths.
    std::vector<std::string> decoderIds() override
    {
        const std::lock_guard<std::recursive_mutex> hold(m_lock);
        std::vector<std::string> ids;
        GSList* paths = srd_searchpaths_get();
        for (GSList* l = paths; l; l = l->next) {
            const std::string folder = text(static_cast<const char*>(l->data));
            DIR* dir = opendir(folder.c_str());
            if (!dir)
                continue;
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                struct stat info {};
                if (name.empty() || name[0] == '.' || name == "common")
                    continue;
                if (stat((folder + "/" + name + "/pd.py").c_str(), &info) == 0 && S_ISREG(info.st_mode))
                    ids.push_back(name);
            }
            closedir(dir);
        }
        // The library hands over both the list and its strings, so both are freed.
        g_slist_free_full(paths, g_free);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    bool describe(const std::string& id, DecoderInfo& info, std::string& error) override
    {
        const std::lock_guard<std::recursive_mutex> hold(m_lock);
        const srd_decoder* decoder = load(id, error);
        if (!decoder)
            return false;
        // info is reset only once the decoder has loaded, so a failed describe leaves the caller's
        // info as it was.
        info = DecoderInfo{};
        info.id = text(decoder->id);
        info.name = text(decoder->name);
        info.longName = text(decoder->longname);
        info.description = text(decoder->desc);
        for (const GSList* l = decoder->inputs; l; l = l->next)
            info.inputs.push_back(text(static_cast<const char*>(l->data)));
        info.channels = channelsOf(decoder->channels);
        info.optionalChannels = channelsOf(decoder->opt_channels);
        for (const GSList* l = decoder->options; l; l = l->next) {
            const auto* option = static_cast<const srd_decoder_option*>(l->data);
            DecoderOption out;
            out.id = text(option->id);
            out.description = text(option->desc);
            out.kind = kindOf(option->def);
            out.defaultValue = variantText(option->def);
            for (const GSList* v = option->values; v; v = v->next)
                out.values.push_back(variantText(static_cast<GVariant*>(v->data)));
            info.options.push_back(std::move(out));
        }
        // Each class is its id and its description.
        for (const GSList* l = decoder->annotations; l; l = l->next)
            info.classes.push_back(text(static_cast<char**>(l->data)[0]));
        for (const GSList* l = decoder->annotation_rows; l; l = l->next) {
            const auto* row = static_cast<const srd_decoder_annotation_row*>(l->data);
            DecoderRow out{text(row->id), text(row->desc), {}};
            for (const GSList* c = row->ann_classes; c; c = c->next)
                out.classes.push_back(GPOINTER_TO_INT(c->data));
            info.rows.push_back(std::move(out));
        }
        return true;
    }

    // Builds one session per stack. Each option value is converted to the type of the decoder's
    // default for that option. Only the bottom decoder gets the channel map; each later decoder is
    // stacked on the one before it.
    std::unique_ptr<DecoderRun> start(const std::vector<DecoderSetup>& stack, std::uint64_t samplerate,
                                      unsigned unitSize, AnnotationHandler onAnnotation, std::string& error) override
    {
        const std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Clears leftover errors and details so that any message from here reflects only this
        // start.
        takeErrors();
        takeDetails();
        srd_session* session = nullptr;
        // An empty stack is refused with the same message as a session that could not be made.
        if (stack.empty() || srd_session_new(&session) != SRD_OK) {
            error = "the decoder library could not start a session" + takeErrors();
            return nullptr;
        }
        std::vector<srd_decoder_inst*> instances;
        // Destroying the session also disposes of the instances made in it so far.
        const auto fail = [&](const std::string& why) -> std::unique_ptr<DecoderRun> {
            error = why + takeErrors();
            srd_session_destroy(session);
            return nullptr;
        };
        for (const DecoderSetup& setup : stack) {
            const srd_decoder* decoder = load(setup.decoder, error);
            if (!decoder)
                return fail(error);
            VariantTable options;
            for (const auto& [key, value] : setup.options) {
                GVariant* def = nullptr;
                for (const GSList* l = decoder->options; l; l = l->next) {
                    const auto* option = static_cast<const srd_decoder_option*>(l->data);
                    if (key == text(option->id))
                        def = option->def;
                }
                switch (kindOf(def)) {
                case DecoderOption::Kind::Integer:
                    options.insert(key, g_variant_new_int64(std::stoll(value)));
                    break;
                case DecoderOption::Kind::Real:
                    options.insert(key, g_variant_new_double(readReal(value)));
                    break;
                case DecoderOption::Kind::Text:
                    options.insert(key, g_variant_new_string(value.c_str()));
                    break;
                }
            }
            srd_decoder_inst* instance = srd_inst_new(session, setup.decoder.c_str(), options.table);
            if (!instance)
                return fail(setup.decoder + ": the decoder library refused its options");
            if (instances.empty()) {
                VariantTable channels;
                for (const auto& [id, bit] : setup.channels)
                    channels.insert(id, g_variant_new_int32(bit));
                if (srd_inst_channel_set_all(instance, channels.table) != SRD_OK)
                    return fail(setup.decoder + ": the decoder library refused its channels");
            } else if (srd_inst_stack(session, instances.back(), instance) != SRD_OK) {
                // stack[instances.size() - 1] is the setup of instances.back(), the decoder just
                // refused as a base.
                return fail(setup.decoder + ": cannot be stacked on " + stack[instances.size() - 1].decoder);
            }
            instances.push_back(instance);
        }
        // Creating instances can drop a reference to True, so the booleans are raised again before
        // any data flows.
        keepBooleansAlive();
        // The run is made before the callback is registered so that its address can serve as the
        // callback's user data. From here on the run owns the session.
        auto run = std::make_unique<SigrokRun>(*this, session, instances, unitSize, std::move(onAnnotation));
        // The samplerate is set before the session starts, because decoders read it when they
        // start.
        if (srd_session_metadata_set(session, SRD_CONF_SAMPLERATE, g_variant_new_uint64(samplerate)) != SRD_OK
            || srd_pd_output_callback_add(session, SRD_OUTPUT_ANN, &SigrokRun::annotation, run.get()) != SRD_OK
            || srd_session_start(session) != SRD_OK) {
            error = "the decoder did not start" + takeErrors();
            // Destroying run retakes the recursive lock that start already holds.
            return nullptr; // the run ends the session
        }
        return run;
    }

    // The library's own error lines since the last call, as one clause.
    std::string takeErrors()
    {
        // Returns an empty string when nothing was logged; otherwise the errors are prefixed with
        // ": " so they can follow a message directly, e.g. "the decoder failed: x; y".
        const std::lock_guard<std::mutex> hold(m_logLock);
        std::string out;
        if (!m_errors.empty())
            out = ": " + m_errors;
        m_errors.clear();
        return out;
    }

    std::string takeDetails() override
    {
        const std::lock_guard<std::mutex> hold(m_logLock);
        std::string out;
        // The swap hands the caller the details and leaves m_details empty.
        out.swap(m_details);
        return out;
    }

    // Runs lock this too, so their sends never overlap a backend call.
    std::recursive_mutex& lock() { return m_lock; }

private:
    const srd_decoder* load(const std::string& id, std::string& error)
    {
        // A decoder already loaded is returned without touching the error log.
        if (const srd_decoder* loaded = srd_decoder_get_by_id(id.c_str()))
            return loaded;
        // Old errors are cleared so only the load's own errors explain a failure: "no decoder foo"
        // if the library logged nothing, "no decoder foo could be loaded: …" if it did.
        takeErrors();
        if (srd_decoder_load(id.c_str()) != SRD_OK) {
            const std::string why = takeErrors();
            error = "no decoder " + id + (why.empty() ? std::string() : " could be loaded" + why);
            return nullptr;
        }
        return srd_decoder_get_by_id(id.c_str());
    }

    // Errors are kept for the next message, each as one line (a Python traceback as its
    // first line and the exception), and in full for --verbose; the rest of the
    // library's chatter goes.
    static int log(void* self, int level, const char* format, va_list args)
    {
        // Higher levels are less severe, so only errors get through.
        if (level > SRD_LOG_ERR)
            return SRD_OK;
        // vsnprintf cuts a longer message at 16383 characters.
        char text[16384];
        std::vsnprintf(text, sizeof text, format, args);
        auto* backend = static_cast<SigrokBackend*>(self);
        const std::lock_guard<std::mutex> hold(backend->m_logLock);
        std::vector<std::string> lines;
        std::string full(text);
        // Splits the message into lines, trims trailing spaces and carriage returns, and drops
        // blank lines.
        for (std::size_t from = 0; from < full.size();) {
            std::size_t to = full.find('\n', from);
            if (to == std::string::npos)
                to = full.size();
            std::string line = full.substr(from, to - from);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
            from = to + 1;
        }
        if (lines.empty())
            return SRD_OK;
        // The first line is cut at the traceback marker and stripped of trailing spaces and
        // colons: "pd: Traceback (most recent call last):" becomes "pd".
        std::string tidy = lines.front();
        const std::size_t traceback = tidy.find("Traceback (most recent call last):");
        if (traceback != std::string::npos)
            tidy.erase(traceback);
        while (!tidy.empty() && (tidy.back() == ' ' || tidy.back() == ':'))
            tidy.pop_back();
        // The exception, unless the first line already names it.
        if (lines.size() > 1 && (traceback != std::string::npos || tidy.empty())) {
            // With the last line "  ValueError: bad", the example above becomes "pd: ValueError:
            // bad".
            std::string last = lines.back();
            last.erase(0, last.find_first_not_of(' '));
            tidy += (tidy.empty() ? "" : ": ") + last;
        }
        // A traceback alone follows the line that already named its exception.
        const bool tracebackAlone = traceback == 0 && !backend->m_errors.empty();
        // Appending stops once a store reaches its size (about 2000 characters of errors, 64 KiB
        // of details); later text is dropped whole.
        if (backend->m_errors.size() < 2000 && !tracebackAlone)
            backend->m_errors += (backend->m_errors.empty() ? "" : "; ") + tidy;
        // full is never empty here, because at least one non-blank line was found.
        if (backend->m_details.size() < 65536)
            backend->m_details += full + (full.back() == '\n' ? "" : "\n");
        return SRD_OK;
    }

    std::recursive_mutex m_lock; // the library is one per process
    // Guards only m_errors and m_details; log runs inside library calls that already hold m_lock.
    std::mutex m_logLock;
    std::string m_errors;
    std::string m_details;
};

SigrokRun::~SigrokRun()
{
    // The session is ended under the backend's lock, because the library is shared by the whole
    // process.
    const std::lock_guard<std::recursive_mutex> hold(m_backend.lock());
    srd_session_destroy(m_session);
    keepBooleansAlive();
}

bool SigrokRun::send(std::uint64_t startSample, const std::uint8_t* samples, std::size_t count, std::string& error)
{
    const std::lock_guard<std::recursive_mutex> hold(m_backend.lock());
    // The range end is exclusive (startSample + count), and the buffer length is in bytes: count
    // samples of m_unitSize each.
    const int status = srd_session_send(m_session, startSample, startSample + count, samples, count * m_unitSize,
                                        m_unitSize);
    // An error logged during the send counts as a failure even if the status is SRD_OK, e.g. a
    // Python exception inside a decoder. Logged errors are reported in preference to the status
    // text.
    const std::string errors = m_backend.takeErrors();
    keepBooleansAlive();
    if (status == SRD_OK && errors.empty())
        return true;
    error = "the decoder failed" + (errors.empty() ? ": " + text(srd_strerror(status)) : errors);
    return false;
}

void SigrokRun::annotation(srd_proto_data* data, void* self)
{
    auto* run = static_cast<SigrokRun*>(self);
    const auto* annotation = static_cast<const srd_proto_data_annotation*>(data->data);
    RawAnnotation out;
    out.startSample = data->start_sample;
    out.endSample = data->end_sample;
    // The decoder index is found by matching the emitting instance within the stack; an instance
    // outside the stack is reported as decoder 0.
    const auto at = std::find(run->m_stack.begin(), run->m_stack.end(), data->pdo->di);
    out.decoder = at == run->m_stack.end() ? 0 : int(at - run->m_stack.begin());
    out.annotationClass = annotation->ann_class;
    // Only the first of the annotation's texts is kept; with none, out.text stays empty.
    if (annotation->ann_text && annotation->ann_text[0])
        out.text = annotation->ann_text[0];
    run->m_handler(out);
}

} // namespace

// Python is never finalised: with the library's Python this can abort at exit, and
// the process ends anyway.
extern "C" __attribute__((visibility("default"))) DecoderBackend* kelvaroDecoderBackend(std::string* error)
{
    static std::string failure;
    // The static is set up once, and C++ makes that set-up thread-safe. A failed start is
    // remembered, and every later call reports the same failure without retrying. The backend is
    // never deleted.
    static SigrokBackend* backend = []() -> SigrokBackend* {
        auto* made = new SigrokBackend;
        if (made->initialise(failure))
            return made;
        delete made;
        return nullptr;
    }();
    if (!backend)
        *error = failure.empty() ? std::string("the decoder library did not start") : failure;
    return backend;
}
