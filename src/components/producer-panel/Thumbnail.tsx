// A thumbnail laid over what its box shows without one (a monogram, initials). It is drawn only
// from an https URL, and a picture that fails to load goes away until the URL changes.
import { createEffect, createSignal, on, Show } from "solid-js";
import { httpsImageUrl } from "../../lib/safe-url";

export function Thumbnail(props: { url: string | null | undefined; class: string }) {
  const [failed, setFailed] = createSignal(false);
  createEffect(
    on(
      () => props.url,
      () => setFailed(false),
    ),
  );
  return (
    <Show when={!failed() && httpsImageUrl(props.url ?? "")}>
      {(src) => (
        <img
          src={src()}
          alt=""
          loading="lazy"
          draggable={false}
          class={props.class}
          onError={() => setFailed(true)}
        />
      )}
    </Show>
  );
}
