// The compiled part of the vaskel Python package (vaskel/__init__.py):
// Vaskel's own processor as a NumPy function, and the renderer's streaming
// path for files.

// Python's headers declare a global `digit`, which the framework's text
// templates shadow where they are instantiated in this file.
#pragma GCC diagnostic ignored "-Wshadow"

#include "AudioFiles.h"
#include "Chain.h"
#include "RenderPlan.h"
#include "VaskelProcessor.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace py = pybind11;

namespace
{
    using Row = VaskelProcessor::SettingInfo;
    constexpr auto& settingTable = VaskelProcessor::settingTable;

    /** A setting's Python name: its option without the dashes, with '_'. */
    std::string pythonName (const Row& row)
    {
        return juce::String (row.option).substring (2).replace ("-", "_").toStdString();
    }

    /** A 32-bit value as the shortest decimal that reads back as it, so that
        0.7 set reads back as 0.7. */
    double shortest (float value)
    {
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
        return std::stod (std::string (text, end));
    }

    std::string textOf (const py::handle& value) { return py::repr (value).cast<std::string>(); }

    /** A real number given from Python: a float, an int, a NumPy scalar;
        anything else is a TypeError. */
    double numberOf (const py::handle& given)
    {
        const auto value = PyFloat_AsDouble (given.ptr());

        if (PyErr_Occurred() != nullptr)
            throw py::error_already_set();

        return value;
    }

    /** Raised for a render that failed, with the renderer's message. */
    PyObject* renderError = nullptr;

    /** A failure as Python is told it, with the programs' message: a refused
        value as ValueError, any other as RenderError. */
    void setPythonError (const std::exception& failure)
    {
        PyErr_SetString (cli::statusOf (failure) == cli::exitUsage ? PyExc_ValueError : renderError, cli::messageOf (failure).toRawUTF8());
    }

    /** The render's own keywords, as its messages name them. */
    namespace keyword
    {
        constexpr const char* tail = "tail";
        constexpr const char* bits = "bits";
        constexpr const char* block = "block";
    }

    /** Takes setting k's value into settings as its knob takes it, named by
        its keyword; a value snapped to the grid gives a UserWarning with the
        programs' note. */
    float takeSetting (SettingOptions& settings, size_t k, const py::handle& given)
    {
        const auto noted = settings.notes.size();
        settings.take (k, pythonName (settingTable[k]), numberOf (given), textOf (given));

        for (auto i = noted; i < settings.notes.size(); ++i)
            if (PyErr_WarnEx (PyExc_UserWarning, settings.notes[i].toRawUTF8(), 1) != 0)
                throw py::error_already_set();

        return settings.values[k];
    }

    /** The settings table's row for a keyword; an unknown one is a TypeError, as
        Python gives for any unexpected keyword. */
    size_t settingIndex (const std::string& name)
    {
        for (size_t k = 0; k < settingTable.size(); ++k)
            if (pythonName (settingTable[k]) == name)
                return k;

        throw py::type_error ("unexpected keyword argument '" + name + "'");
    }

    //==========================================================================
    /** The effect with its state: one processor, run under a lock so that
        calls from several threads on one object take turns. Its settings are
        Python's, read and written under the GIL; a call takes them once, as
        it begins. */
    class Effect final
    {
    public:
        /** The settings given, the others at their knobs' starting values,
            as vaskel-render starts them. */
        explicit Effect (const py::dict& settings)
            : values (SettingOptions().values)
        {
            for (const auto& [name, value] : settings)
                set (settingIndex (name.cast<std::string>()), value);
        }

        double get (size_t k) const { return shortest (values[k]); }

        void set (size_t k, const py::handle& value)
        {
            SettingOptions taken;
            values[k] = takeSetting (taken, k, value);
        }

        py::dict settings()
        {
            py::dict result;

            for (size_t k = 0; k < settingTable.size(); ++k)
                result[pythonName (settingTable[k]).c_str()] = get (k);

            return result;
        }

        void reset()
        {
            py::gil_scoped_release released;
            const std::lock_guard<std::mutex> lock (mutex);
            streamChannels = 0;
        }

        py::array_t<float> process (const py::array& x, double sampleRate, bool reset)
        {
            // The rate sizes the delay memory: only what audio uses.
            if (! vaskel::chain::isAudioRate (sampleRate))
                throw py::value_error ("sample_rate must be a positive number of frames per second from " + juce::String (vaskel::chain::lowestSampleRate, 0).toStdString() + " to " + juce::String (vaskel::chain::highestSampleRate, 0).toStdString() + ", not " + textOf (py::float_ (sampleRate)));

            const auto kind = x.dtype().kind();
            const auto itemSize = x.dtype().itemsize();

            if (kind != 'f' || (itemSize != 4 && itemSize != 8))
                throw py::type_error ("x must hold float32 or float64 samples, not " + textOf (x.dtype()));

            if (x.ndim() != 1 && ! (x.ndim() == 2 && (x.shape (0) == 1 || x.shape (0) == 2)))
                throw py::value_error ("x must be (channels, frames) with 1 or 2 channels, or 1-D for mono; its shape is " + textOf (x.attr ("shape")));

            // A copy only where the samples are not float32 in one block.
            const auto samples = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure (x);
            const auto channels = x.ndim() == 1 ? 1 : static_cast<int> (x.shape (0));
            const auto frames = static_cast<size_t> (x.shape (x.ndim() - 1));
            py::array_t<float> y (std::vector<py::ssize_t> (x.shape(), x.shape() + x.ndim()));

            std::memcpy (y.mutable_data(), samples.data(), sizeof (float) * frames * static_cast<size_t> (channels));
            float* data[2] = { y.mutable_data(), y.mutable_data() + frames * static_cast<size_t> (channels - 1) };

            bool continues = true;
            const auto settingsNow = values;

            {
                py::gil_scoped_release released;
                const std::lock_guard<std::mutex> lock (mutex);

                for (size_t k = 0; k < settingsNow.size(); ++k)
                    processor.setting (settingTable[k]).store (settingsNow[k], std::memory_order_relaxed);

                if (reset || streamChannels == 0)
                    start (channels, sampleRate);
                else
                    continues = channels == streamChannels && sampleRate == processor.getCurrentSampleRate();

                for (size_t start = 0; continues && start < frames; start += blockSize)
                {
                    const auto length = static_cast<int> (std::min (blockSize, frames - start));
                    float* block[2] = { data[0] + start, data[1] + start };
                    juce::AudioBuffer<float> buffer (block, channels, length);
                    processor.processBlock (buffer, midi);
                }
            }

            if (! continues)
                throw py::value_error ("reset=False continues the stream, which keeps its channels and sample rate; "
                                       "pass reset=True to start a new one");

            return y;
        }

    private:
        /** Prepares a fresh stream: empty delay memory, oscillators at zero. */
        void start (int channels, double sampleRate)
        {
            const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (layout);
            buses.outputBuses.add (layout);
            processor.setBusesLayout (buses);

            // As a host starts playback afresh: released, then prepared.
            processor.releaseResources();
            processor.prepareToPlay (sampleRate, static_cast<int> (blockSize));
            streamChannels = channels;
        }

        /** The renderer's default block, so that a call runs the blocks a
            render of the same samples runs. */
        static constexpr size_t blockSize = RenderJob::defaultBlockSize;

        std::array<float, VaskelProcessor::numSettings> values;
        VaskelProcessor processor;
        juce::MidiBuffer midi;
        int streamChannels = 0; // 0 before the first call and after a reset
        std::mutex mutex;
    };

    //==========================================================================
    /** The job built as the command line builds it, each value through the
        same check; the paths are absolute, as vaskel/__init__.py gives them. */
    void render (const std::string& input, const std::string& output, const py::handle& tail, const py::handle& bits, const py::handle& block,
                 const py::dict& settings)
    {
        RenderJob job;
        job.inputs.add (juce::String::fromUTF8 (input.c_str()));
        job.output = juce::String::fromUTF8 (output.c_str());
        job.quiet = true;
        job.takeTail (keyword::tail, numberOf (tail), textOf (tail));
        job.takeBlockSize (keyword::block, numberOf (block), textOf (block));

        if (! bits.is_none())
            job.takeBits (keyword::bits, numberOf (bits), textOf (bits));

        for (const auto& [name, value] : settings)
            takeSetting (job.settings, settingIndex (name.cast<std::string>()), value);

        try
        {
            const auto files = planRender (job);
            py::gil_scoped_release released;

            // Ctrl+C reaches Python as a pending signal, looked at between
            // chunks; the render then removes its output.
            renderFile (job, files[0], [] (double)
                        {
                py::gil_scoped_acquire acquired;

                if (PyErr_CheckSignals() != 0)
                    throw RenderStopped {}; });
        }
        catch (const RenderStopped&)
        {
            throw py::error_already_set();
        }
        catch (const std::exception& failure)
        {
            // The system's own failures (memory, a thread) too, as the
            // program reports them: the render failed and left nothing.
            setPythonError (failure);
            throw py::error_already_set();
        }
    }
}

//==============================================================================
PYBIND11_MODULE (_vaskel, m)
{
    m.doc() = "The compiled part of vaskel: import vaskel instead.";
    m.attr ("__version__") = JucePlugin_VersionString;
    m.attr ("DEFAULT_TAIL") = RenderJob::defaultTailSeconds;
    m.attr ("DEFAULT_BLOCK") = RenderJob::defaultBlockSize;

    py::dict table;

    for (const auto& row : settingTable)
    {
        py::dict entry;
        entry["minimum"] = shortest (row.minimum);
        entry["maximum"] = shortest (row.maximum);
        entry["step"] = shortest (row.step);
        entry["default"] = shortest (row.initial);
        table[pythonName (row).c_str()] = entry;
    }

    m.attr ("SETTINGS") = table;

    renderError = PyErr_NewExceptionWithDoc ("vaskel.RenderError", "A file that could not be read, rendered or written; "
                                                                   "no output is left.",
                                             PyExc_RuntimeError, nullptr);
    m.attr ("RenderError") = py::handle (renderError);

    // A value refused before the work begins, as the programs refuse it.
    py::register_exception_translator ([] (std::exception_ptr thrown)
                                       {
        try
        {
            if (thrown)
                std::rethrow_exception (thrown);
        }
        catch (const cli::Failure& failure)
        {
            setPythonError (failure);
        } });

    py::class_<Effect> effect (m, "Vaskel", R"(Vaskel(**settings)

The effect, with its delay memory and oscillators. Settings are keywords,
each also an attribute (see vaskel.SETTINGS for ranges, steps and defaults):
phase_rate, phase_depth, flange_rate, flange_depth, delay_time,
delay_feedback, mix. A value is taken as the knob takes it: outside its range
raises ValueError; between the 0.01 steps it is snapped, with a UserWarning
that says so, and the attribute reads back the snapped value.

    fx = vaskel.Vaskel(mix=0.7, delay_time=0.45)
    y = fx(x, 48000))");

    effect.def (py::init ([] (const py::kwargs& settings)
                          { return std::make_unique<Effect> (settings); }));

    for (size_t k = 0; k < settingTable.size(); ++k)
    {
        const auto& row = settingTable[k];
        const auto doc = juce::String (row.caption) + ": " + juce::String (row.minimum, 2) + " to " + juce::String (row.maximum, 2) + ", default " + juce::String (row.initial, 2);
        effect.def_property (
            pythonName (row).c_str(),
            [k] (Effect& e)
            { return e.get (k); },
            [k] (Effect& e, const py::object& value)
            { e.set (k, value); },
            doc.toRawUTF8());
    }

    const auto processDoc = R"(process(x, sample_rate, reset=True) -> numpy.ndarray

Runs x through the effect and returns float32 of the same shape. x is
(channels, frames) with 1 or 2 channels, or 1-D for mono, float32 or float64;
any view is taken. With reset=True (the default) the delay memory and the
oscillators start empty; with reset=False the call continues the previous
one's stream, so a signal processed in chunks equals one call bit for bit.
The GIL is released while the effect runs; calls on one object from several
threads take turns.)";

    effect.def ("process", &Effect::process, py::arg ("x"), py::arg ("sample_rate"), py::arg ("reset") = true, processDoc);
    effect.def ("__call__", &Effect::process, py::arg ("x"), py::arg ("sample_rate"), py::arg ("reset") = true, processDoc);
    effect.def ("reset", &Effect::reset, "Empties the delay memory and restarts the oscillators.");
    effect.def ("__repr__", [] (Effect& e)
                {
        juce::StringArray parts;

        for (const auto& [name, value] : e.settings())
            parts.add (name.cast<std::string>() + "=" + textOf (value));

        return "vaskel.Vaskel(" + parts.joinIntoString (", ").toStdString() + ")"; });

    // The settings travel; the state starts fresh.
    effect.def (py::pickle ([] (Effect& e)
                            { return e.settings(); },
                            [] (const py::dict& settings)
                            { return std::make_unique<Effect> (settings); }));

    // Named as the package shows it, so that objects pickle by that name.
    effect.attr ("__module__") = "vaskel";

    m.def ("render", &render, py::arg ("input"), py::arg ("output"), py::arg (keyword::tail), py::arg (keyword::bits), py::arg (keyword::block), py::arg ("settings"));
}
