// A sheet of the shared controls, tokens and texts, for looking at the visual language in one
// place. Built only by the page's browser tests (never shipped): tests/page builds it beside the
// page and screenshots it.
import { render } from "solid-js/web";
import "../index.css";
import { Gallery } from "./Gallery";

const root = document.getElementById("root");
if (root) render(() => <Gallery />, root);
