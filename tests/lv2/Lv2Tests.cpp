// A small LV2 host on lilv: loads the built LV2 bundle as a host that knows
// nothing of the framework would, and holds its sound to the reference chain
// and to the VST3 bundle's.
#define VASKEL_DEFINE_VST3_IIDS
#include "Product.h"
#include "host/Vst3Host.h"
#include "support/Compare.h"
#include "support/ReferenceChain.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr const char* pluginUri = product::lv2Uri;
    // The longest block a run may have. The LV2 hears it through its options and the VST3 through
    // its process setup, so no entry of blockSizes may be larger.
    constexpr int maxBlock = 4096;

    // An environment variable that is set but empty counts as unset, and the path built in is
    // used. The slash is added because lilv takes a bundle's URI to be a directory ending in one.
    std::string lv2BundlePath()
    {
        const char* chosen = std::getenv ("VASKEL_LV2_BUNDLE");
        std::string path = chosen != nullptr && *chosen != 0 ? chosen : VASKEL_LV2_BUNDLE_PATH;
        return path.back() == '/' ? path : path + "/";
    }

    /** The URID map a host provides: every URI gets its own number. */
    struct UridMap
    {
        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (handle)->ids;
            // The size is read before the insertion, so the first URI gets 1 and the second 2; 0
            // stays free, as LV2 reserves it for no URID. A URI already in the map keeps its
            // number, since emplace leaves an existing entry alone.
            return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
        }

        std::map<std::string, LV2_URID> ids;
        // The feature holds the address of its own map, so a copied or moved UridMap would still
        // point at the old one.
        LV2_URID_Map feature { this, map };
    };

    /** One plug-in instance with its ports connected: stereo audio in and
        out, the control ports at their defaults, empty atom sequences. */
    class Instance
    {
    public:
        Instance (LilvWorld* world, const LilvPlugin* plugin, double rate)
        {
            // Set before instantiation, because the option below carries only a pointer to this
            // member.
            blockLength = maxBlock;
            options[0] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength),
                           sizeof (int32_t), UridMap::map (&urids, LV2_ATOM__Int), &blockLength };
            // A zeroed entry ends the options, as the null pointer ends the list of features.
            options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

            LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
            LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
            LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            instance = lilv_plugin_instantiate (plugin, rate, features);

            // The ports stay unexamined and enabledPort stays -1, so a test has to check the
            // instance before it calls run or indexes a port.
            if (instance == nullptr)
                return;

            const auto sequenceType = UridMap::map (&urids, LV2_ATOM__Sequence);
            auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
            auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
            auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* enabledDesignation = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#enabled");

            const auto numPorts = lilv_plugin_get_num_ports (plugin);
            // Both vectors get their full size before any port is connected: the plug-in keeps the
            // addresses of their elements, and a later resize could move them. They are indexed by
            // port number, so the slots of other kinds of port go unused.
            controls.resize (numPorts, 0.0f);
            atoms.resize (numPorts);

            for (uint32_t p = 0; p < numPorts; ++p)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, p);
                const auto isInput = lilv_port_is_a (plugin, port, inputClass);

                if (lilv_port_is_a (plugin, port, audioClass))
                {
                    (isInput ? audioInputs : audioOutputs).push_back (p);
                }
                else if (lilv_port_is_a (plugin, port, controlClass))
                {
                    // A port that states no default leaves this null and starts at 0. The node
                    // returned is the caller's to free.
                    LilvNode* defaultValue = nullptr;
                    lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                    controls[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                    lilv_node_free (defaultValue);
                    lilv_instance_connect_port (instance, p, &controls[p]);
                }
                else if (lilv_port_is_a (plugin, port, atomClass))
                {
                    // An input holds an empty sequence, an output offers room for one.
                    atoms[p].resize (1024);
                    // Storage in uint64_t gives the sequence the 8-byte alignment that atoms need.
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[p].data());
                    sequence->atom.type = isInput ? sequenceType : 0;
                    // An atom's size leaves out its own header, so an empty sequence still counts
                    // its 8-byte body.
                    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                    sequence->body = {};

                    if (! isInput)
                        atomOutputs.push_back (p);

                    lilv_instance_connect_port (instance, p, atoms[p].data());
                }
            }

            // The port is found by its designation, not by its symbol or index; without one,
            // enabledPort keeps its -1.
            if (const auto* enabled = lilv_plugin_get_port_by_designation (plugin, inputClass, enabledDesignation))
                enabledPort = static_cast<int> (lilv_port_get_index (plugin, enabled));

            for (auto* node : { audioClass, inputClass, controlClass, atomClass, enabledDesignation })
                lilv_node_free (node);

            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        /** Runs one block; the outputs replace the inputs. */
        void run (float* left, float* right, int numSamples)
        {
            // The plug-in writes to buffers apart from its input, so it never runs in place. They
            // last for this call only, which is why the audio ports are connected anew for each
            // block.
            std::vector<float> outL ((size_t) numSamples), outR ((size_t) numSamples);
            lilv_instance_connect_port (instance, audioInputs[0], left);
            lilv_instance_connect_port (instance, audioInputs[1], right);
            lilv_instance_connect_port (instance, audioOutputs[0], outL.data());
            lilv_instance_connect_port (instance, audioOutputs[1], outR.data());

            // Before each run an output's size is the room it offers.
            for (const auto p : atomOutputs)
                reinterpret_cast<LV2_Atom*> (atoms[p].data())->size = static_cast<uint32_t> (atoms[p].size() * sizeof (uint64_t) - sizeof (LV2_Atom));

            lilv_instance_run (instance, static_cast<uint32_t> (numSamples));
            std::copy (outL.begin(), outL.end(), left);
            std::copy (outR.begin(), outR.end(), right);
        }

        LilvInstance* instance = nullptr;
        std::vector<uint32_t> audioInputs, audioOutputs, atomOutputs;
        std::vector<float> controls;
        // One buffer for each atom port, of 1024 elements or 8192 bytes. Before each run an output
        // offers 8192 - 8 = 8184 of them, the rest being the atom's header.
        std::vector<std::vector<uint64_t>> atoms;
        int enabledPort = -1;

    private:
        // The map, the block length and the options are members because the features point to
        // them; they are destroyed only after the destructor has freed the instance.
        UridMap urids;
        int32_t blockLength = 0;
        LV2_Options_Option options[2] {};
    };

    /** The lilv world holding the bundle under test, and nothing else. */
    class Lv2Test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            auto* bundle = lilv_new_file_uri (world, nullptr, lv2BundlePath().c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            auto* uri = lilv_new_uri (world, pluginUri);
            // The plug-in belongs to the world and is not freed here.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
            ASSERT_NE (plugin, nullptr) << "no " << pluginUri << " in " << lv2BundlePath();
        }

        // An Instance is local to its test's body, so it is gone before the world it came from.
        void TearDown() override { lilv_world_free (world); }

        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
    };

    // Taken in turn, 4793 samples a round. At 44100 Hz the 110250 samples make 23 rounds and 11
    // more: a block of 1, then one of 17 cut to 10.
    const std::vector<int> blockSizes { 1, 17, 64, 512, 4096, 100, 3 };
}

//==============================================================================
TEST_F (Lv2Test, HasStereoAudioAndAnEnablePort)
{
    Instance lv2 (world, plugin, 44100.0);
    ASSERT_NE (lv2.instance, nullptr);
    EXPECT_EQ (lv2.audioInputs.size(), 2u);
    EXPECT_EQ (lv2.audioOutputs.size(), 2u);
    // Fatal, since -1 cast to size_t would index far outside the controls.
    ASSERT_GE (lv2.enabledPort, 0);
    EXPECT_EQ (lv2.controls[(size_t) lv2.enabledPort], 1.0f);
}

TEST_F (Lv2Test, SoundsLikeTheReferenceChainAndTheVst3)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Instance lv2 (world, plugin, rate);
        ASSERT_NE (lv2.instance, nullptr);

        vst3host::Component vst3;
        ASSERT_NE (vst3.processor, nullptr);
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, rate };
        ASSERT_EQ (vst3.processor->setupProcessing (setup), Steinberg::kResultOk);
        ASSERT_EQ (vst3.component->setActive (true), Steinberg::kResultOk);
        vst3.processor->setProcessing (true);

        ReferenceChain reference;
        reference.prepare (rate);

        const auto total = static_cast<int> (rate * 2.5);
        auto sound = makeStereoSignal (total), expected = sound, vst3Sound = sound;
        // The reference takes the whole signal in one call while the plug-ins get it in uneven
        // blocks, so a result that depends on block boundaries shows as a difference.
        reference.process (expected.left.data(), expected.right.data(), total);
        std::vector<float*> inputs (2), outputs (2);

        for (int start = 0, b = 0; start < total; ++b)
        {
            const auto n = std::min (blockSizes[(size_t) b % blockSizes.size()], total - start);
            inputs = { sound.left.data() + start, sound.right.data() + start };
            outputs = { vst3Sound.left.data() + start, vst3Sound.right.data() + start };
            // The VST3 reads its input from sound, which the LV2's run then overwrites with its
            // output, so it has to go first.
            ASSERT_EQ (vst3.process (inputs, outputs, n), Steinberg::kResultOk);
            lv2.run (sound.left.data() + start, sound.right.data() + start, n);
            start += n;
        }

        EXPECT_EQ (firstDifference (sound, expected), std::nullopt) << "the LV2";
        EXPECT_EQ (firstDifference (vst3Sound, expected), std::nullopt) << "the VST3";

        vst3.processor->setProcessing (false);
        vst3.component->setActive (false);
    }
}

TEST_F (Lv2Test, DisabledPassesTheInputThrough)
{
    Instance lv2 (world, plugin, 48000.0);
    ASSERT_NE (lv2.instance, nullptr);
    ASSERT_GE (lv2.enabledPort, 0);
    // The port is connected to this element, so the plug-in sees the new value at its next run.
    // Set before the first block, it leaves no change from enabled to disabled within the signal.
    lv2.controls[(size_t) lv2.enabledPort] = 0.0f;

    const int total = 9000;
    auto sound = makeStereoSignal (total, 7);
    const auto input = sound;

    // 9000 is 30 blocks of 300; a total that 300 does not divide would make the last block run
    // past the end.
    for (int start = 0; start < total; start += 300)
        lv2.run (sound.left.data() + start, sound.right.data() + start, 300);

    EXPECT_EQ (firstDifference (sound, input), std::nullopt);
}
