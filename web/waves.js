// The input's and output's waveforms on one time axis: each canvas spans the
// longer of the two, so that the output's tail shows beyond the input's end;
// each channel has its own lane, the left above the right.

/** A column's smallest and largest samples. */
function drawLane(g, samples, columnFrames, top, height) {
    const middle = top + height / 2;
    const columns = Math.min(g.canvas.width, Math.ceil(samples.length / columnFrames));
    for (let x = 0; x < columns; ++x) {
        let low = 0, high = 0;
        const end = Math.min(samples.length, Math.floor((x + 1) * columnFrames));
        for (let i = Math.floor(x * columnFrames); i < end; ++i) {
            low = Math.min(low, samples[i]);
            high = Math.max(high, samples[i]);
        }
        g.fillRect(x, middle - high * height / 2, 1, Math.max(1, (high - low) * height / 2));
    }
}

function drawWave(canvas, sound, seconds) {
    canvas.width = Math.round(canvas.clientWidth * devicePixelRatio);
    canvas.height = Math.round(canvas.clientHeight * devicePixelRatio);
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (!sound)
        return;

    const style = getComputedStyle(canvas);
    const lane = canvas.height / sound.channels.length;
    const columnFrames = seconds * sound.sampleRate / canvas.width;
    sound.channels.forEach((samples, c) => {
        g.fillStyle = style.getPropertyValue(c === 0 ? "--left" : "--right");
        drawLane(g, samples, columnFrames, c * lane, lane);
    });
}

const length = (sound) => (sound ? sound.channels[0].length / sound.sampleRate : 0);

/** canvases: { input, output }; sounds: { input, output }, each null or
    { channels, sampleRate }. */
export function drawWaves(canvases, sounds) {
    const seconds = Math.max(length(sounds.input), length(sounds.output));
    drawWave(canvases.input, sounds.input, seconds);
    drawWave(canvases.output, sounds.output, seconds);
}
