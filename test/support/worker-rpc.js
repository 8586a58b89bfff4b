'use strict';
// Requests to a simulated peer running in a worker thread: each {id, op, ...}
// message is answered by {id, result} or {id, error}.
class WorkerRpc {
  #worker;
  #pending = new Map();
  #next = 0;

  constructor(worker) {
    this.#worker = worker;
    worker.on('message', ({ id, result, error }) => {
      const p = this.#pending.get(id);
      this.#pending.delete(id);
      if (error) p.reject(new Error(error));
      else p.resolve(result);
    });
  }

  call(msg) {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#worker.postMessage({ id, ...msg });
    });
  }

  terminate() { return this.#worker.terminate(); }
}

module.exports = { WorkerRpc };
