import { createRenderEffect, createRoot, createSignal } from "solid-js";
import { expect, it } from "vitest";
import { liveProps } from "./live-props";

it("reads each member afresh and reruns only the readers of the member that changed", () => {
  const [count, setCount] = createSignal(1);
  const [label, setLabel] = createSignal("a");
  const runs = { count: 0, label: 0 };
  const props = liveProps<{ count: number; label: string }>({ count, label });
  const dispose = createRoot((dispose) => {
    createRenderEffect(() => (runs.count++, props.count));
    createRenderEffect(() => (runs.label++, props.label));
    return dispose;
  });

  setCount(2);
  setCount(3);
  setLabel("b");

  expect({ ...props }).toEqual({ count: 3, label: "b" });
  expect(runs).toEqual({ count: 3, label: 2 });
  dispose();
});
