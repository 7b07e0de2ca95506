// The audio graph's source: plays the samples the page posts (Float32Array
// chunks at the context's rate) from a queue, and asks for more when less
// than `low` samples are left. Silence while the queue is empty.
class DrelOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.low = options.processorOptions.low;
    this.chunks = [];
    this.offset = 0;   // into chunks[0]
    this.queued = 0;   // samples in all chunks, less offset
    this.asked = false;
    this.port.onmessage = (event) => {
      this.chunks.push(event.data);
      this.queued += event.data.length;
      this.asked = false;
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
    if (this.queued < this.low && !this.asked) {
      this.asked = true;
      this.port.postMessage(this.low * 2 - this.queued);
    }
    return true;
  }
}
registerProcessor('drel-output', DrelOutput);
