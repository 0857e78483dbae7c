// vaskel_reference: the tests' own plain transcription of the chain, for the
// Python tests to hold the vaskel module to.
#include "ReferenceChain.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <map>
#include <string>

namespace py = pybind11;

PYBIND11_MODULE (vaskel_reference, m)
{
    py::class_<ReferenceChain> (m, "Chain")
        .def (py::init ([] (double rate)
                        {
            auto chain = std::make_unique<ReferenceChain>();
            chain->prepare (rate);
            return chain; }))
        // Settings by keyword, taken as the 32-bit numbers given.
        .def ("set", [] (ReferenceChain& chain, const py::kwargs& settings)
              {
            auto& s = chain.settings;
            const std::map<std::string, float*> fields { { "phase_rate", &s.phaseRate }, { "phase_depth", &s.phaseDepth },
                                                         { "flange_rate", &s.flangeRate }, { "flange_depth", &s.flangeDepth },
                                                         { "delay_time", &s.delayTime }, { "delay_feedback", &s.delayFeedback },
                                                         { "mix", &s.mix } };

            for (const auto& [name, value] : settings)
                *fields.at (name.cast<std::string>()) = value.cast<float>(); })
        // A (2, frames) float32 block, processed into a new array.
        .def ("process", [] (ReferenceChain& chain, const py::array_t<float, py::array::c_style | py::array::forcecast>& x)
              {
            if (x.ndim() != 2 || x.shape (0) != 2)
                throw py::value_error ("the reference takes (2, frames)");

            const auto frames = x.shape (1);
            py::array_t<float> y ({ py::ssize_t { 2 }, frames });
            std::memcpy (y.mutable_data(), x.data(), sizeof (float) * 2 * (size_t) frames);
            chain.process (y.mutable_data(), y.mutable_data() + frames, (int) frames);
            return y; });
}
