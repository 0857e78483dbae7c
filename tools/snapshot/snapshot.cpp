// Renders the editor at a few sizes into PNG files, for the documentation.
#include "VaskelEditor.h"
#include "VaskelProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

// Draws the editor at its default, smallest and largest sizes, one PNG each, and stops at the
// first that cannot be written, leaving the earlier ones in place.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vaskel-snapshot OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    // Declared before the processor and editor so that it is destroyed after them; components need
    // the framework running.
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    VaskelProcessor processor;
    VaskelEditor editor (processor);

    for (const auto& size : { juce::Point<int> (VaskelEditor::defaultWidth, VaskelEditor::defaultHeight),
                              juce::Point<int> (VaskelEditor::minimumWidth, VaskelEditor::minimumHeight),
                              juce::Point<int> (VaskelEditor::maximumWidth, VaskelEditor::maximumHeight) })
    {
        editor.setSize (size.x, size.y);
        // At scale 1 the image has as many pixels as the editor's size, which the file name
        // states.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile ("editor-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png");
        // FileOutputStream appends to an existing file, so an old image would stay in front of the
        // new one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "vaskel-snapshot: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }

        std::cout << file.getFullPathName() << std::endl;
    }

    return 0;
}
