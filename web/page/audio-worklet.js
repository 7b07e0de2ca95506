// The audio graph's source: plays the samples the program's thread posts
// (Float32Array chunks at the context's rate) from a queue, and asks it for
// more, over the port the page hands over first, when less than `low`
// samples are left. Silence while the queue is empty.
class DrelOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.low = options.processorOptions.low;
    this.chunks = [];
    this.offset = 0;   // into chunks[0]
    this.queued = 0;   // samples in all chunks, less offset
    this.asked = false;
    this.source = null;
    this.port.onmessage = (event) => {
      this.source = event.data.source;
      this.source.onmessage = (message) => {
        this.chunks.push(message.data);
        this.queued += message.data.length;
        this.asked = false;
      };
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; i++) {
      if (this.chunks.length === 0) { out[i] = 0; continue; }
      const chunk = this.chunks[0];
      out[i] = chunk[this.offset++];
      this.queued--;
      if (this.offset === chunk.length) { this.chunks.shift(); this.offset = 0; }
    }
    if (this.source && this.queued < this.low && !this.asked) {
      this.asked = true;
      this.source.postMessage(this.low * 2 - this.queued);
    }
    return true;
  }
}
registerProcessor('drel-output', DrelOutput);
